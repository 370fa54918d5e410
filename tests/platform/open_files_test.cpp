// Working within the open-file limit of an app started from the Finder (256), or a lower one the
// system will not let the launcher raise: the limit is set for real, in a child process.
#include "platform/file_set.hpp"
#include "platform/flush.hpp"
#include "platform/open_files.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

// Runs the body in a child whose open-file limit is `soft` (and `hard`).
std::string with_open_file_limit(rlim_t soft, rlim_t hard, const std::function<std::string()>& body) {
  return test::run_in_child([&] {
    const rlimit limit{soft, hard};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    return body();
  });
}

std::string outcome(const std::expected<void, std::string>& done) { return done ? "done" : done.error(); }

// The soft limit once the launcher raised it, and one operation's share of it.
std::string raised_limit() {
  raise_open_file_limit();
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return std::to_string(limit.rlim_cur) + " " + std::to_string(open_files_at_once());
}

TEST(OpenFiles, TheSoftLimitIsRaisedAsFarAsTheHardOne) {
  EXPECT_EQ(with_open_file_limit(256, 4096, raised_limit), "4096 256");
  // Where the hard limit is the Finder's own, nothing more is had, and an operation takes a share.
  EXPECT_EQ(with_open_file_limit(256, 256, raised_limit), "256 64");
}

TEST(OpenFiles, AnOperationsShareOfTheLimit) {
  const struct {
    std::size_t soft;
    std::size_t at_once;
  } cases[] = {{0, 1}, {3, 1}, {8, 2}, {256, 64}, {1024, 256}, {1'000'000, 256}};
  for (const auto& c : cases) EXPECT_EQ(open_files_at_once(c.soft), c.at_once) << c.soft;
}

// A tree and a set of many more files than the limit lets be open at once: flushed, and put in
// place, a batch at a time.
TEST(OpenFiles, ManyFilesAreFlushedAndPutInPlaceUnderALowLimit) {
  test::TempDir dir;
  for (int i = 0; i < 1000; ++i) test::write(dir / "tree" / ("sub-" + std::to_string(i % 7)) / std::to_string(i), "x");
  FileContents set;
  for (int i = 0; i < 600; ++i) set.emplace("FILE" + std::to_string(i), std::to_string(i));
  fs::create_directories(dir / "files");
  EXPECT_EQ(with_open_file_limit(64, 64,
                                 [&] {
                                   return outcome(flush_tree(dir / "tree")) + " " +
                                          outcome(replace_folder(dir / "folder", set)) + " " +
                                          outcome(replace_files(dir / "files", set));
                                 }),
            "done done done");
  for (const auto& folder : {dir / "folder", dir / "files"}) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      ++count;
      EXPECT_EQ(test::slurp(entry.path()), entry.path().filename().string().substr(4)) << entry.path();
    }
    EXPECT_EQ(count, set.size()) << folder;
  }
}

}  // namespace
}  // namespace qor
