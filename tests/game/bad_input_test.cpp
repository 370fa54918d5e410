// Whatever a player drops: it ends in one of the launcher's texts or a system error, never in a
// crash, a hang, a write outside the data folder or a half-replaced pristine copy.
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game_test_support.hpp"

#include "support/child.hpp"
#include "support/outcome.hpp"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::fixture_content;
using test::GameEnv;
using test::RawZipEntry;

// Hands add_game_copy archives, folders, links and pipes that are broken or hostile, then compares
// the text of its Outcome and what lies on the disk afterwards. Archives are built from lists of
// RawZipEntry, so a test picks names and declared sizes freely; most folders start as a good copy
// in which one thing is then spoiled. Some calls that could wait, fill the memory or need fewer
// rights run in a child process, and only a string comes back for the parent to compare. ADDED is
// the text expected where the copy is taken in spite of its oddities.
constexpr const char* ADDED = "Your game files are in. Press Play!";

// The prefix goes straight in front of each name with no separator added, so a folder has to bring
// its own slash: "QOR/" gives QOR/GAME.EXE, and "" leaves the names at the top of the archive.
std::vector<RawZipEntry> raw_copy(const std::string& prefix) {
  std::vector<RawZipEntry> entries;
  for (const auto& [name, content] : test::fixture_file_set()) entries.push_back({prefix + name, content, true});
  return entries;
}

// Every path below the folder, to show nothing appeared outside the data folder.
std::vector<fs::path> everything_below(const fs::path& folder) {
  // The iterator promises no order, so the list is sorted. By default it does not step into linked
  // folders, so a link loop cannot keep it running.
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(BadInput, ZipBombs) {
  // 64 MiB, so limit + 1 still fits the 32-bit size fields of a plain zip entry.
  const auto limit = static_cast<std::uint32_t>(MAX_GAME_FILE_BYTES);
  const RawZipEntry game_exe{"GAME.EXE", fixture_content("GAME.EXE")};
  // 1 KiB under the limit for one file. Four of them come to 256 MiB less 4 KiB, so the fifth
  // takes the total past 256 MiB. All five carry the same name, so the case also needs repeated
  // entries to count each time.
  const RawZipEntry big = test::zeros_entry("GEO.DAX", limit - 1024);
  struct Case {
    const char* what;
    std::vector<RawZipEntry> entries;
    std::string status;
  } cases[] = {
      {"one entry inflating past the limit, declared",
       {game_exe, test::zeros_entry("GEO.DAX", limit + 1)},
       "GEO.DAX is too big to be a game file."},
      {"one entry inflating past the limit, declared small",
       {game_exe, test::zeros_entry("GEO.DAX", limit + 1, 1000)},
       "GEO.DAX is too big to be a game file."},
      {"entries that stay under the limit one by one but not together",
       {game_exe, big, big, big, big, big},
       "The game files in that copy come to more than 256 MB: too big to be the game."},
      {"a bomb under a name nobody reads is never unpacked",
       [&] {
         // The lambda is called on the spot and gives a whole good copy with the bomb behind it.
         // The copy must still be accepted, although this entry alone is one byte past the limit.
         auto e = raw_copy("");
         e.push_back(test::zeros_entry("BOMB.BIN", limit + 1));
         return e;
       }(),
       ADDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment for each case, so a copy taken in one cannot change the answer in the
    // next.
    GameEnv env;
    test::write(env.tmp / "bomb.zip", test::raw_zip(c.entries));
    // The refusal has to come from what the entries unpack to: an archive this small gives no hint
    // by its own size.
    EXPECT_LT(fs::file_size(env.tmp / "bomb.zip"), 2u << 20) << "the archive itself is small";
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "bomb.zip");
    EXPECT_EQ(test::shown(outcome), c.status);
  }
}

TEST(BadInput, NamesThatPointOutsideStayInside) {
  for (const std::string prefix : {"../", "../../../", "/", "/tmp/qor-escape/", "QOR/../../"}) {
    SCOPED_TRACE(prefix);
    GameEnv env;
    // The archive lies two folders down. From there "../" leads to a, which is still below
    // env.tmp, so a stray file would show up in the second listing.
    const fs::path inside = env.tmp / "a" / "b";
    fs::create_directories(inside);
    test::write(inside / "copy.zip", test::raw_zip(raw_copy(prefix)));
    // Taken after the archive is written, so the archive itself counts as old and only what the
    // call creates is checked below.
    const auto before = everything_below(env.tmp.path());
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, inside / "copy.zip");
    EXPECT_TRUE(test::is_notice(outcome, ADDED));
    test::expect_fixture_copy(env.original(), test::fixture_disk_1());
    for (const auto& path : everything_below(env.tmp.path())) {
      if (std::find(before.begin(), before.end(), path) != before.end()) continue;
      // The slash at the end matters: without it a sibling folder whose name merely begins like
      // the data folder's would pass.
      EXPECT_TRUE(path.string().starts_with(env.data_dir.string() + "/")) << path << " is outside the data folder";
    }
    // Absolute names would land outside env.tmp, where the listings do not look, so their targets
    // are checked by hand.
    EXPECT_FALSE(fs::exists("/tmp/qor-escape"));
    EXPECT_FALSE(fs::exists("/GAME.EXE"));
  }
}

TEST(BadInput, NamesWithBackslashesOrFolderPartsAreNotGameFiles) {
  GameEnv env;
  auto entries = raw_copy("QOR/");
  // The extra entries follow the good ones and hold other content. If one of them were taken as
  // GEO.DAX, the comparison of the content below would show it.
  entries.push_back({"QOR/..\\GEO.DAX", "not taken"});
  entries.push_back({"QOR/SUB/../GEO.DAX", "not taken"});
  entries.push_back({"QOR//GEO.DAX", "not taken"});
  test::write(env.tmp / "copy.zip", test::raw_zip(entries));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy.zip");
  EXPECT_TRUE(test::is_notice(outcome, ADDED));
  EXPECT_EQ(test::slurp(env.original() / "GEO.DAX"), fixture_content("GEO.DAX"));
  // The count catches an extra entry stored under some other name, which the check of GEO.DAX
  // alone would miss.
  EXPECT_EQ(test::file_names(env.original()).size(), 30u);
}

TEST(BadInput, SymbolicLinkLoopsInAFolder) {
  GameEnv env;
  const fs::path root = env.tmp / "loops";
  fs::create_directories(root / "deep");
  // Three kinds of loop: self leads back into its own folder, deep/up leads to the parent, and a
  // and b point at each other, so neither can be resolved at all. None of them may turn the plain
  // "not found" answer into a system error.
  fs::create_directory_symlink(".", root / "self");
  fs::create_directory_symlink("..", root / "deep" / "up");
  fs::create_symlink("b", root / "a");
  fs::create_symlink("a", root / "b");
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, root);
  EXPECT_EQ(test::shown(outcome), "No GAME.EXE in that folder (or the folders inside it).");

  // Now a real copy lies among the loops. It can also be reached as self/deep/QOR or
  // deep/up/deep/QOR, and that must not keep it from being accepted.
  ASSERT_TRUE(test::write_game_copy(root / "deep" / "QOR"));
  fs::create_symlink("GEO.DAX", root / "deep" / "QOR" / "PIC.DAX.LOOP");
  outcome = add_game_copy(env.data_dir, env.settings, env.emulator, root);
  EXPECT_TRUE(test::is_notice(outcome, ADDED));
}

TEST(BadInput, AGameFileThatCannotBeReadGivesTheSystemsText) {
  GameEnv env;
  const fs::path copy = env.tmp / "copy";
  test::CopyOptions o;
  // The name has to be free, because create_symlink fails when something is already there.
  o.leave_out = {"GEO.DAX"};
  ASSERT_TRUE(test::write_game_copy(copy, o));
  // A regular file that fails on read, for root too: offset 0 of a process's memory is unmapped.
  fs::create_symlink("/proc/self/mem", copy / "GEO.DAX");
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, copy), "Input/output error"));
  // The other files of the copy are readable, so this shows that they are not left behind as a
  // partial pristine copy.
  EXPECT_FALSE(fs::exists(env.original()));
}

TEST(BadInput, FoldersAndFilesWithoutReadPermission) {
  // Root reads everything, so the checks run in a child that has given up that power.
  GameEnv env;
  const fs::path locked = env.tmp / "locked";
  ASSERT_TRUE(test::write_game_copy(locked / "QOR"));
  // Rights are taken away only after the copy is written, since nothing can be created below a
  // folder with no permissions.
  fs::permissions(locked, fs::perms::none);
  const fs::path unreadable = env.tmp / "unreadable";
  ASSERT_TRUE(test::write_game_copy(unreadable));
  fs::permissions(unreadable / "GEO.DAX", fs::perms::none);
  const fs::path zip = env.tmp / "secret.zip";
  test::write(zip, test::raw_zip(raw_copy("")));
  fs::permissions(zip, fs::perms::none);

  std::string outcome = test::run_without_root_file_access([&] {
    std::string out;
    // Four different answers are at stake. A folder that cannot be listed counts as one without
    // GAME.EXE; a game file or an archive that cannot be opened gives the system's text. The last
    // path does not exist, but the way to it leads through locked, so the system reports the
    // missing permission before the missing file.
    for (const fs::path& path : {locked, unreadable, zip, locked / "QOR" / "copy.zip"}) {
      Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, path);
      out += test::shown(outcome) + "|";
    }
    // The child hands back a single string, so the state of the disk is added to the four answers.
    out += fs::exists(env.original()) ? "written" : "nothing written";
    return out;
  });
  EXPECT_EQ(outcome,
            "No GAME.EXE in that folder (or the folders inside it).|Permission denied|Permission denied|"
            "Permission denied|nothing written");
}

TEST(BadInput, AHugeUnrelatedFileWithAZipName) {
  GameEnv env;
  const fs::path big = env.tmp / "movie.zip";
  {
    // The braces in off_t{2} below make the shift 64 bits wide: 2 << 30 is 2147483648, one more
    // than a 32-bit int can hold.
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // 2 GB, sparse: no disk space used
    // The only bytes in the file that are not zero. They lie near the start, so the end, where a
    // zip keeps its directory, is an empty hole.
    ASSERT_EQ(::pwrite(fd, "not a zip", 9, 12345), 9);
    ::close(fd);
  }
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, big),
                               "Can't read that zip: Not a zip archive"));
}

// A sparse file of the given size in a copy's folder: no room taken on the disk.
void make_sparse(const fs::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

// The process's address space now, from the kernel's own count.
std::size_t address_space_in_use() {
  // The line reads like "VmSize:   12345 kB". substr(7) drops the label, stoull skips the blanks
  // and stops at the unit, and the factor 1024 makes it 12641280 bytes.
  std::istringstream status(test::slurp("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  // With no such line, 1 GiB is assumed, so the caller still gets a limit it can set.
  return std::size_t{1} << 30;
}

TEST(BadInput, FilesInAFolderThatAreNoGameFilesAnswerAtOnce) {
  const std::string geo_missing = "This copy isn't complete 2.22 game files.\nMissing: GEO.DAX";
  // make spoils a good copy that lacks GEO.DAX. The sizes 15 << 40 and 8 << 30 both have 32 zero
  // bits at the low end, so a size cut down to 32 bits would look like an empty file. The limit is
  // inclusive: 64 MB is read and then fails on its digest, one byte more is refused for its size.
  // Pipes and devices count as if the file were not there.
  struct Case {
    const char* what;
    std::function<void(const fs::path& copy)> make;
    std::string status;
  } cases[] = {
      {"a sparse 15 TB GEO.DAX", [](const fs::path& copy) { make_sparse(copy / "GEO.DAX", off_t{15} << 40); },
       "GEO.DAX is too big to be a game file."},
      {"a sparse 8 GB GEO.DAX", [](const fs::path& copy) { make_sparse(copy / "GEO.DAX", off_t{8} << 30); },
       "GEO.DAX is too big to be a game file."},
      {"a GEO.DAX of exactly 64 MB is read and checked like any other",
       [](const fs::path& copy) { make_sparse(copy / "GEO.DAX", static_cast<off_t>(MAX_GAME_FILE_BYTES)); },
       "This copy isn't complete 2.22 game files.\nDifferent from 2.22 (damaged or another version): GEO.DAX"},
      {"a GEO.DAX one byte past 64 MB",
       [](const fs::path& copy) { make_sparse(copy / "GEO.DAX", static_cast<off_t>(MAX_GAME_FILE_BYTES) + 1); },
       "GEO.DAX is too big to be a game file."},
      {"five files of 60 MB, 300 MB in all",
       [](const fs::path& copy) {
         // Each is below the 64 MB limit, so only the sum, 300 MB against 256 MB, can refuse them.
         // The four that exist already are emptied and stretched by make_sparse.
         for (const char* name : {"GEO.DAX", "SKY.DAX", "PIC.DAX", "CPIC.DAX", "ITEM.DAX"}) {
           make_sparse(copy / name, off_t{60} << 20);
         }
       },
       "The game files in that copy come to more than 256 MB: too big to be the game."},
      {"a FIFO", [](const fs::path& copy) { ASSERT_EQ(::mkfifo((copy / "GEO.DAX").c_str(), 0644), 0); }, geo_missing},
      {"a link to /dev/zero", [](const fs::path& copy) { fs::create_symlink("/dev/zero", copy / "GEO.DAX"); },
       geo_missing},
      {"a link to a device", [](const fs::path& copy) { fs::create_symlink("/dev/null", copy / "GEO.DAX"); },
       geo_missing},
      {"a .zip that is a link to /dev/zero", [](const fs::path&) {}, "Can't read that zip: Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    const fs::path copy = env.tmp / "copy";
    test::CopyOptions o;
    o.leave_out = {"GEO.DAX"};
    ASSERT_TRUE(test::write_game_copy(copy, o));
    c.make(copy);
    fs::create_symlink("/dev/zero", env.tmp / "zero.zip");
    // The case's description picks the path: a text containing ".zip" sends in the linked archive
    // instead of the folder. Keep ".zip" out of the description of a case that is meant for the
    // folder.
    const fs::path given = std::string(c.what).find(".zip") != std::string::npos ? env.tmp / "zero.zip" : copy;
    // In a child with an alarm and room for one game file more than it holds: a read that
    // waits, or one that takes in more than a copy may hold, ends it within seconds.
    const std::string status = test::run_in_child([&] {
      ::alarm(20);
      // 64 MiB for one file at the limit and 32 MiB to spare. The 300 MB of the five-file case
      // cannot fit, so they must be refused without being held in memory.
      const rlim_t room = address_space_in_use() + MAX_GAME_FILE_BYTES + (std::size_t{32} << 20);
      // Both the soft and the hard limit are set, and a lowered hard limit cannot be raised again
      // without privilege; in the child it ends with the process.
      struct rlimit memory{room, room};
      ::setrlimit(RLIMIT_AS, &memory);
      Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, given);
      return test::shown(outcome);
    });
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(fs::exists(env.original()));
  }
}

TEST(BadInput, AFifoWithAZipNameDoesNotHang) {
  GameEnv env;
  const fs::path fifo = env.tmp / "pipe.zip";
  // Opening a pipe to read normally waits for a writer, and none ever comes here. The call runs in
  // the test process itself.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, fifo),
                               "Can't read that zip: Not a regular file"));
}

TEST(BadInput, RandomBytesAndTruncatedArchives) {
  GameEnv env;
  // The cuts below leave nothing, the 4-byte signature alone, a 30-byte entry header without its
  // name, half the archive, everything but the last 23 bytes, and all but one byte. An end record
  // without a comment is 22 bytes long, so the cut of 23 takes it away whole.
  const std::string good = test::raw_zip(raw_copy("QOR/"));
  // Every cut of a good archive, and a few corruptions of it: a text, never a crash.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{4}, std::size_t{30}, good.size() / 2, good.size() - 23, good.size() - 1}) {
    test::write(env.tmp / "cut.zip", good.substr(0, cut));
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "cut.zip");
    EXPECT_FALSE(outcome.has_value()) << cut;
    EXPECT_FALSE(test::shown(outcome).empty()) << cut;
  }
  std::string damaged = good;
  // Changes bytes 7, 104, 201 and so on. XOR with a value other than zero alters every byte it
  // touches, so headers, data and directory are all likely to be hit.
  for (std::size_t i = 7; i < damaged.size(); i += 97) damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
  test::write(env.tmp / "damaged.zip", damaged);
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "damaged.zip");
  EXPECT_FALSE(outcome.has_value());
  // The environment is shared by all the attempts above, so this covers the cut archives as well.
  EXPECT_FALSE(fs::exists(env.original()));
}

}  // namespace
}  // namespace qor
