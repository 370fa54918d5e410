// Adding a copy and repairing on a disk that fills up at every point of the work: each time the
// pristine copy and the game folder each hold one whole copy (or none), never a piece of one.
// The disk is a small RAM disk in a mount namespace of a child process; the failures are the
// file system's own "No space left on device".
#include "core/interrupted_writes.hpp"
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game/repair.hpp"
#include "game_test_support.hpp"
#include "platform/temporary.hpp"
#include "support/child.hpp"
#include "support/outcome.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <set>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::GameEnv;

constexpr const char* ADDED = "Your game files are in. Press Play!";
constexpr const char* REPAIRED = "Game files put back as you added them.";
constexpr std::size_t DISK_BYTES = std::size_t{1} << 20;

// Two copies that both pass the check and differ in GAME.EXE and DISK.1.
struct Copies {
  fs::path a, b;
  GameFileSet a_files, b_files;
};

Copies make_copies(const fs::path& root) {
  Copies c{root / "copy-a", root / "copy-b", {}, {}};
  test::CopyOptions b;
  b.game_exe_variant = 1;
  b.with_disk_1 = false;
  EXPECT_TRUE(test::write_game_copy(c.a));
  EXPECT_TRUE(test::write_game_copy(c.b, b));
  for (const auto& name : test::game_copy_names()) {
    c.a_files[name] = test::slurp(c.a / name);
    c.b_files[name] = name == "DISK.1" ? std::string(DEFAULT_DISK_1) : test::slurp(c.b / name);
  }
  return c;
}

// "none", "A" or "B" when the folder's 30 game files are all absent or all one copy;
// otherwise a description of the mix.
std::string which_copy(const fs::path& folder, const Copies& copies) {
  std::size_t absent = 0, a = 0, b = 0;
  std::string mix;
  for (const auto& name : test::game_copy_names()) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / name, ec))) {
      ++absent;
      continue;
    }
    const std::string content = test::slurp(folder / name);
    if (content == copies.a_files.at(name)) ++a;
    if (content == copies.b_files.at(name)) ++b;
    if (content != copies.a_files.at(name) && content != copies.b_files.at(name)) {
      mix += " " + name + " holds " + std::to_string(content.size()) + " other bytes";
    }
  }
  const std::size_t all = test::game_copy_names().size();
  if (absent == all) return "none";
  if (a == all) return "A";
  if (b == all) return "B";
  return "a mix:" + mix + " (" + std::to_string(absent) + " absent)";
}

// The 30 game files of a folder as text: each one's content, or that it is absent.
std::string game_files_state(const fs::path& folder) {
  std::string out;
  for (const auto& name : test::game_copy_names()) {
    out += name + (fs::exists(folder / name) ? "=" + test::slurp(folder / name) : " absent") + "\n";
  }
  return out;
}

// The launcher's temporaries left in the folders start-up looks at.
std::string temporaries(const fs::path& data_dir) {
  std::string found;
  for (const auto& folder : {data_dir, original_folder(data_dir), game_folder(data_dir)}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (is_temporary_name(it->path().filename().string())) found += " " + it->path().string();
    }
  }
  return found;
}

// One operation on a data folder on a RAM disk that has `free_pages` pages left, then start-up's
// clean-up; returns "{status} | original {copy} | game {copy}" and any temporary left.
struct Round {
  std::string status;
  std::string original;
  std::string game;
  std::string left;
};

TEST(FullDisk, AddingOverAGoodCopyKeepsOneWholeCopyInEachFolder) {
  GameEnv env;
  const Copies copies = make_copies(env.tmp.path());
  const fs::path disk = env.tmp / "disk";
  const std::string seen = test::run_in_child([&]() -> std::string {
    if (auto failed = test::mount_small_disk(disk, DISK_BYTES); !failed.empty()) return failed;
    std::string out;
    for (std::size_t pages = 0; pages < 200; ++pages) {
      fs::remove_all(disk / "data");
      fs::remove(disk / "filler");
      env.data_dir = disk / "data";
      Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copies.a);
      if (test::shown(outcome) != ADDED) return "the first copy did not go in: " + test::shown(outcome);
      if (!test::fill_disk_but(disk, pages)) return "could not fill the disk";
      outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copies.b);
      const std::string status = test::shown(outcome);
      fs::remove(disk / "filler");
      if (auto finished = finish_interrupted_writes(env.data_dir); !finished) return finished.error();
      const std::string original = which_copy(original_folder(env.data_dir), copies);
      const std::string game = which_copy(game_folder(env.data_dir), copies);
      const bool added = status == ADDED;
      // Added: both hold the new copy. Failed: the full disk is the reason, and the game folder
      // never holds a newer copy than the pristine one.
      const bool sound = added ? original == "B" && game == "B"
                               : status.ends_with("No space left on device") &&
                                     ((original == "A" && game == "A") || (original == "B" && game == "A") ||
                                      (original == "B" && game == "B"));
      if (!sound || !temporaries(env.data_dir).empty()) {
        out += "with " + std::to_string(pages) + " pages free: \"" + status + "\", original " + original + ", game " +
               game + ", left:" + temporaries(env.data_dir) + "\n";
      }
      if (added) return out + "added with " + std::to_string(pages) + " pages free";
    }
    return out + "never added";
  });
  EXPECT_TRUE(seen.starts_with("added with ")) << seen;
}

TEST(FullDisk, AFirstAddLeavesNoPristineCopyOrAWholeOne) {
  GameEnv env;
  const Copies copies = make_copies(env.tmp.path());
  const fs::path disk = env.tmp / "disk";
  const std::string seen = test::run_in_child([&]() -> std::string {
    if (auto failed = test::mount_small_disk(disk, DISK_BYTES); !failed.empty()) return failed;
    std::string out;
    std::set<std::string> outcomes;
    for (std::size_t pages = 0; pages < 200; ++pages) {
      fs::remove_all(disk / "data");
      fs::remove(disk / "filler");
      fs::create_directories(disk / "data");
      env.data_dir = disk / "data";
      env.settings = default_settings();
      if (!test::fill_disk_but(disk, pages)) return "could not fill the disk";
      Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copies.b);
      const std::string status = test::shown(outcome);
      fs::remove(disk / "filler");
      if (auto finished = finish_interrupted_writes(env.data_dir); !finished) return finished.error();
      const std::string original = which_copy(original_folder(env.data_dir), copies);
      const std::string game = which_copy(game_folder(env.data_dir), copies);
      const bool complete = pristine_copy_is_complete(env.data_dir);
      const bool sound = (status == ADDED || status.ends_with("No space left on device")) &&
                         (original == "none" || original == "B") && (game == "none" || game == "B") &&
                         complete == (original == "B") && (game == "none" || original == "B") &&
                         (status != ADDED || game == "B");
      outcomes.insert("original " + original + ", game " + game + (status == ADDED ? ", added" : ""));
      if (!sound || !temporaries(env.data_dir).empty()) {
        out += "with " + std::to_string(pages) + " pages free: \"" + status + "\", original " + original + ", game " +
               game + ", left:" + temporaries(env.data_dir) + "\n";
      }
      if (status == ADDED) break;
    }
    for (const auto& o : outcomes) out += o + "\n";
    return out;
  });
  // Every stage of the add was reached by a full disk, and each ended in a whole state.
  EXPECT_EQ(seen,
            "original B, game B\n"  // the DOS-side files did not fit
            "original B, game B, added\n"
            "original B, game none\n"
            "original none, game none\n");
}

TEST(FullDisk, ARepairPutsBackAllOrNothing) {
  GameEnv env;
  const Copies copies = make_copies(env.tmp.path());
  const fs::path disk = env.tmp / "disk";
  const std::string seen = test::run_in_child([&]() -> std::string {
    if (auto failed = test::mount_small_disk(disk, DISK_BYTES); !failed.empty()) return failed;
    std::string out;
    for (std::size_t pages = 0; pages < 200; ++pages) {
      fs::remove_all(disk / "data");
      fs::remove(disk / "filler");
      env.data_dir = disk / "data";
      Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copies.a);
      if (test::shown(outcome) != ADDED) return "the copy did not go in: " + test::shown(outcome);
      // The player's game broke: every other game file gone, the rest damaged.
      bool gone = true;
      for (const auto& name : test::game_copy_names()) {
        if (gone) {
          fs::remove(game_folder(env.data_dir) / name);
        } else {
          test::write(game_folder(env.data_dir) / name, "damaged");
        }
        gone = !gone;
      }
      const std::string broken = game_files_state(game_folder(env.data_dir));
      if (!test::fill_disk_but(disk, pages)) return "could not fill the disk";
      outcome = repair_game_files(env.data_dir, env.settings, env.emulator);
      const std::string status = test::shown(outcome);
      fs::remove(disk / "filler");
      if (auto finished = finish_interrupted_writes(env.data_dir); !finished) return finished.error();
      const std::string game = game_files_state(game_folder(env.data_dir)) == broken
                                   ? "damaged"
                                   : which_copy(game_folder(env.data_dir), copies);
      const bool sound = status == REPAIRED
                             ? game == "A"
                             : status.ends_with("No space left on device") && (game == "damaged" || game == "A");
      if (!sound || which_copy(original_folder(env.data_dir), copies) != "A" || !temporaries(env.data_dir).empty()) {
        out += "with " + std::to_string(pages) + " pages free: \"" + status + "\", game " + game +
               ", left:" + temporaries(env.data_dir) + "\n";
      }
      if (status == REPAIRED) return out + "repaired with " + std::to_string(pages) + " pages free";
    }
    return out + "never repaired";
  });
  EXPECT_TRUE(seen.starts_with("repaired with ")) << seen;
}

TEST(CutShort, AddingOverAGoodCopyWithWritesCutShortKeepsItWhole) {
  // Writes stop after 64 bytes, part-way through every game file: the file size limit fails
  // them with EFBIG the way a full disk fails a bigger file with ENOSPC.
  GameEnv env;
  const Copies copies = make_copies(env.tmp.path());
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copies.a);
  ASSERT_TRUE(test::is_notice(outcome, ADDED));
  const std::string status = test::run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    return test::shown(add_game_copy(env.data_dir, env.settings, env.emulator, copies.b));
  });
  EXPECT_EQ(status, "8X8D.DAX: File too large");
  EXPECT_EQ(which_copy(env.original(), copies), "A");
  EXPECT_EQ(which_copy(env.game(), copies), "A");
  EXPECT_EQ(temporaries(env.data_dir), "");
}

}  // namespace
}  // namespace qor
