// Sets of files that go in whole, and what start-up does with the temporaries an interrupted
// write leaves.
#include "platform/file_set.hpp"
#include "platform/temporary.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

// Every file and folder below the folder with the content of each file, sorted: the whole state.
std::string tree(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string line = fs::relative(entry.path(), folder).string();
    // Asked first, because is_regular_file follows links and would show a link to a file as the
    // file's content.
    if (entry.is_symlink()) {
      line += " -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      line += "=" + test::slurp(entry.path());
    } else {
      // The slash makes an empty folder visible and tells it from an empty file, which ends in
      // "=".
      line += "/";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Runs the body in a child whose files cannot grow past 4096 bytes: a write past that fails
// with EFBIG, as one on a full disk fails with ENOSPC.
std::string with_small_file_limit(const std::function<std::string()>& body) {
  return test::run_in_child([&] {
    // By default this signal ends the process at the first write past the limit. Ignored, it lets
    // the write fail with an error that the code under test can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Sets the hard limit as well as the soft one, and the child could not simply raise it again.
    // That is why the body runs in a child and not in the test program.
    struct rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    return body();
  });
}

std::string outcome(const std::expected<void, std::string>& done) { return done ? "done" : done.error(); }

TEST(ReplaceFiles, PutsTheSetInAndKeepsOtherFiles) {
  test::TempDir dir;
  test::write(dir / "QOR" / "A", "old a");
  test::write(dir / "QOR" / "SAVE", "the player's");
  EXPECT_EQ(outcome(replace_files(dir / "QOR", {{"A", "new a"}, {"B", "new b"}})), "done");
  EXPECT_EQ(tree(dir / "QOR"), "A=new a\nB=new b\nSAVE=the player's\n");
}

// C has 5000 bytes and cannot be written under the limit of 4096, while A and B before it can. The
// old A must still be there afterwards, so nothing may go in until the whole set is written.
TEST(ReplaceFiles, AFailureAtAnyFileChangesNothing) {
  const FileContents set{{"A", "new a"}, {"B", "new b"}, {"C", std::string(5000, 'c')}, {"D", "new d"}};
  test::TempDir dir;
  test::write(dir / "QOR" / "A", "old a");
  test::write(dir / "QOR" / "C", "old c");
  const std::string before = tree(dir.path());
  EXPECT_EQ(with_small_file_limit([&] { return outcome(replace_files(dir / "QOR", set)); }), "C: File too large");
  // Compares from the folder above QOR, so temporaries left beside it would be noticed too.
  EXPECT_EQ(tree(dir.path()), before);
  // A folder where a file goes is found before anything is written.
  fs::create_directory(dir / "QOR" / "D");
  EXPECT_EQ(outcome(replace_files(dir / "QOR", {{"A", "new a"}, {"D", "new d"}})), "D: Is a directory");
  EXPECT_EQ(tree(dir / "QOR"), "A=old a\nC=old c\nD/\n");
}

TEST(ReplaceFiles, ASetOfMegabytesWrittenOnSeveralThreadsFailsAsOneAtATimeWould) {
  // Large enough to be written on every core; under the file size limit B and C fail, and the
  // failure told is B's, the first in name order, whichever thread met it first.
  test::TempDir dir;
  test::write(dir / "QOR" / "A", "old a");
  const std::string before = tree(dir / "QOR");
  const FileContents set{
      {"A", "new a"}, {"B", std::string(700'000, 'b')}, {"C", std::string(700'000, 'c')}, {"D", "new d"}};
  EXPECT_EQ(with_small_file_limit([&] { return outcome(replace_files(dir / "QOR", set)); }), "B: File too large");
  EXPECT_EQ(tree(dir / "QOR"), before);
  // The same set without the limit goes in, so the failed try left nothing that stands in the way
  // of another.
  EXPECT_EQ(outcome(replace_files(dir / "QOR", set)), "done");
  EXPECT_EQ(tree(dir / "QOR"), "A=new a\nB=" + set.at("B") + "\nC=" + set.at("C") + "\nD=new d\n");
}

// Unlike replace_files, which leaves other files alone, this drops what is not in the new set: OLD
// is gone afterwards. The tree is taken from the parent, so an old folder left aside after the
// swap would show.
TEST(ReplaceFolder, TheFolderHoldsExactlyTheNewSetOrStaysAsItWas) {
  for (const bool one_step : {true, false}) {
    SCOPED_TRACE(one_step ? "one-step swap" : "swap by renames");
    test::TempDir dir;
    test::write(dir / "original" / "A", "old a");
    test::write(dir / "original" / "OLD", "old only");
    const std::string seen = test::run_in_child([&] {
      if (!one_step && !test::refuse_one_step_exchange()) return std::string("no filter");
      return outcome(replace_folder(dir / "original", {{"A", "new a"}, {"B", "new b"}}));
    });
    EXPECT_EQ(seen, "done");
    EXPECT_EQ(tree(dir.path()), "original/\noriginal/A=new a\noriginal/B=new b\n");
  }
  {
    test::TempDir dir;
    test::write(dir / "original" / "A", "old a");
    const std::string before = tree(dir.path());
    EXPECT_EQ(with_small_file_limit([&] {
                return outcome(replace_folder(dir / "original", {{"A", "new a"}, {"B", std::string(5000, 'b')}}));
              }),
              "B: File too large");
    EXPECT_EQ(tree(dir.path()), before);
  }
  {
    test::TempDir dir;
    // Neither "data" nor "original" exists yet: missing parents are made, and with no old folder
    // there is nothing to swap with.
    EXPECT_EQ(outcome(replace_folder(dir / "data" / "original", {{"A", "a"}})), "done");
    EXPECT_EQ(tree(dir.path()), "data/\ndata/original/\ndata/original/A=a\n");
  }
}

TEST(FinishTemporaries, FinishesReadySetsRestoresWhatWasAsideAndDeletesTheRest) {
  // The ending of a temporary decides its fate. "ready" means the whole set was written, so its
  // files are moved in, even when a crash left only B to move. "staged" may be cut short, as "ne"
  // for "new b" is, and is deleted. "aside" holds the old folder: it gets its name back if
  // "original" is missing and is deleted if "original" is there.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // path -> content; a trailing "/" makes a folder
    std::string after;
  } cases[] = {
      {"a ready set goes in over the old files",
       {{"A", "old a"},
        {"B", "old b"},
        {"SAVE", "mine"},
        {"files.qor-tmp-77-ready/A", "new a"},
        {"files.qor-tmp-77-ready/B", "new b"}},
       "A=new a\nB=new b\nSAVE=mine\n"},
      {"a ready set the crash left half moved",
       {{"A", "new a"}, {"B", "old b"}, {"files.qor-tmp-77-ready/B", "new b"}},
       "A=new a\nB=new b\n"},
      {"a set still being written goes",
       {{"A", "old a"}, {"files.qor-tmp-77-staged/A", "new a"}, {"files.qor-tmp-77-staged/B", "ne"}},
       "A=old a\n"},
      {"a file's temporary goes",
       {{"settings.json", "{}"}, {"settings.json.qor-tmp-4242", "{\"pict"}},
       "settings.json={}\n"},
      {"a folder moved aside by an unfinished swap gets its name back",
       {{"original.qor-tmp-9-aside/A", "old a"}, {"original.qor-tmp-9-staged/A", "new a"}},
       "original/\noriginal/A=old a\n"},
      {"a folder moved aside after the swap went through goes",
       {{"original/A", "new a"}, {"original.qor-tmp-9-aside/A", "old a"}},
       "original/\noriginal/A=new a\n"},
      {"the player's own files stay, whatever their names",
       {{"GEO.DAX.NEW", "1"},
        {"notes.tmp-12", "2"},
        {"x.qor-tmp-", "3"},
        {"y.qor-tmp-ab", "4"},
        {"saves/", ""},
        {"z.QOR-TMP-1", "5"}},
       "GEO.DAX.NEW=1\nnotes.tmp-12=2\nsaves/\nx.qor-tmp-=3\ny.qor-tmp-ab=4\nz.QOR-TMP-1=5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    for (const auto& [path, content] : c.before) {
      // A file's content cannot describe an empty folder, so a path ending in a slash, such as
      // "saves/", makes one.
      if (path.ends_with("/")) {
        fs::create_directories(folder / path);
      } else {
        test::write(folder / path, content);
      }
    }
    EXPECT_TRUE(finish_temporaries(folder).has_value());
    EXPECT_EQ(tree(folder), c.after);
  }
}

// Following the staged link would delete "precious", and following the ready one would move it
// into the folder. The first tree being empty and the second unchanged rule out both.
TEST(FinishTemporaries, ALinkUnderATemporaryNameGoesButNotWhatItPointsTo) {
  test::TempDir dir;
  test::write(dir / "elsewhere" / "precious", "kept");
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "elsewhere", dir / "folder" / "files.qor-tmp-5-staged");
  fs::create_directory_symlink(dir / "elsewhere", dir / "folder" / "files.qor-tmp-5-ready");
  EXPECT_TRUE(finish_temporaries(dir / "folder").has_value());
  EXPECT_EQ(tree(dir / "folder"), "");
  EXPECT_EQ(tree(dir / "elsewhere"), "precious=kept\n");
}

}  // namespace
}  // namespace qor
