// Reading never blocks and never takes more than its bound; replacing a file leaves the old bytes
// or the new ones, whole, even when the write fails half-way.
#include "platform/files.hpp"
#include "platform/temporary.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

// A sparse file of the given size: it takes no room on the disk.
void make_sparse(const fs::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

std::string outcome(const std::expected<std::string, std::string>& read) {
  return read ? "read " + std::to_string(read->size()) + " bytes" : "failed: " + read.error();
}

TEST(ReadFile, TakesRegularFilesUpToItsBoundAndNothingElse) {
  test::TempDir dir;
  test::write(dir / "ten", "0123456789");
  make_sparse(dir / "huge", off_t{15} << 40);  // 15 TB
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink("/dev/null", dir / "null");
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::size_t bound;
    std::string expected;
  } cases[] = {
      {"ten", 10, "read 10 bytes"},
      {"ten", 9, "failed: File too large"},
      {"ten", 0, "failed: File too large"},
      {"huge", std::size_t{64} << 20, "failed: File too large"},
      {"fifo", 1024, "failed: Not a regular file"},
      {"zero", 1024, "failed: Not a regular file"},
      {"null", 1024, "failed: Not a regular file"},
      {"folder", 1024, "failed: Is a directory"},
      {"missing", 1024, "failed: No such file or directory"},
  };
  // In a child with an alarm: a read that blocks (a FIFO without a writer) ends the child within
  // seconds instead of holding the test.
  const std::string seen = test::run_in_child([&] {
    ::alarm(10);
    std::string out;
    for (const auto& c : cases) out += std::string(c.name) + ": " + outcome(read_file(dir / c.name, c.bound)) + "\n";
    return out;
  });
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.name) + ": " + c.expected + "\n";
  EXPECT_EQ(seen, expected);
}

TEST(ReadFileStart, TakesTheFirstBytesOfARegularFileWhateverItsSize) {
  test::TempDir dir;
  test::write(dir / "ten", "0123456789");
  make_sparse(dir / "huge", off_t{15} << 40);  // 15 TB
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::size_t bound;
    std::string expected;
  } cases[] = {
      {"ten", 4, "0123"},
      {"ten", 10, "0123456789"},
      {"ten", 4096, "0123456789"},
      {"ten", 0, ""},
      {"huge", 8, std::string(8, '\0')},
      {"fifo", 1024, "failed: Not a regular file"},
      {"zero", 1024, "failed: Not a regular file"},
      {"folder", 1024, "failed: Is a directory"},
      {"missing", 1024, "failed: No such file or directory"},
  };
  // In a child with an alarm, as above: a FIFO without a writer must not hold the test.
  const std::string seen = test::run_in_child([&] {
    ::alarm(10);
    std::string out;
    for (const auto& c : cases) {
      auto read = read_file_start(dir / c.name, c.bound);
      out += std::string(c.name) + ": " + (read ? *read : "failed: " + read.error()) + "\n";
    }
    return out;
  });
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.name) + ": " + c.expected + "\n";
  EXPECT_EQ(seen, expected);
}

TEST(ReadFile, AFileThatGrowsPastTheBoundWhileReadIsRefused) {
  // /proc files report a size of 0 and then read on: the bound holds for what comes.
  EXPECT_EQ(outcome(read_file("/proc/self/maps", 8)), "failed: File too large");
  EXPECT_EQ(read_file("/proc/self/cmdline", 1 << 20).has_value(), true);
}

std::string into_outcome(const std::expected<std::optional<std::size_t>, std::string>& read, const char* room) {
  if (!read) return "failed: " + read.error();
  if (!*read) return "does not fit";
  return "read \"" + std::string(room, **read) + "\"";
}

TEST(ReadFileInto, FillsTheRoomGivenOrSaysTheFileDoesNotFit) {
  test::TempDir dir;
  test::write(dir / "ten", "0123456789");
  test::write(dir / "empty", "");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  struct Case {
    fs::path path;
    std::size_t room;
    std::string expected;
  } cases[] = {
      {dir / "ten", 10, "read \"0123456789\""},
      {dir / "ten", 16, "read \"0123456789\""},
      {dir / "ten", 9, "does not fit"},
      {dir / "empty", 0, "read \"\""},
      {dir / "fifo", 16, "failed: Not a regular file"},
      {dir / "zero", 16, "failed: Not a regular file"},
      {dir / "folder", 16, "failed: Is a directory"},
      {dir / "missing", 16, "failed: No such file or directory"},
      // Its size says 0 and then it reads on, as a file that grew since its size was taken.
      {"/proc/self/status", 0, "does not fit"},
      {"/proc/self/status", 8, "does not fit"},
  };
  const std::string seen = test::run_in_child([&] {
    ::alarm(10);
    std::string out;
    for (const auto& c : cases) {
      std::string room(c.room, '\0');
      out += c.path.filename().string() + " in " + std::to_string(c.room) + ": " +
             into_outcome(read_file_into(c.path, room), room.data()) + "\n";
    }
    return out;
  });
  std::string expected;
  for (const auto& c : cases) {
    expected += c.path.filename().string() + " in " + std::to_string(c.room) + ": " + c.expected + "\n";
  }
  EXPECT_EQ(seen, expected);
  // A room large enough for what the system file gives.
  std::string room(1 << 20, '\0');
  auto status = read_file_into("/proc/self/status", room);
  ASSERT_TRUE(status && *status);
  EXPECT_TRUE(room.starts_with("Name:")) << room.substr(0, 40);
}

// The folder's entries that are temporaries of the launcher.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (is_temporary_name(entry.path().filename().string())) found.push_back(entry.path().filename().string());
  }
  return found;
}

TEST(ReplaceFile, AWriteCutShortLeavesTheOldFileWhole) {
  test::TempDir dir;
  test::write(dir / "QOR.CFG", "the player's lines\r\n");
  // The file size limit makes the write itself fail half-way, as a full disk does.
  const std::string seen = test::run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    auto replaced = replace_file(dir / "QOR.CFG", std::string(10000, 'x'));
    return replaced ? std::string("replaced") : replaced.error();
  });
  EXPECT_EQ(seen, "File too large");
  EXPECT_EQ(test::slurp(dir / "QOR.CFG"), "the player's lines\r\n");
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
  test::TempDir dir;
  test::write(dir / "a", std::string(10000, 'o'));
  ASSERT_TRUE(replace_file(dir / "a", "new"));
  EXPECT_EQ(test::slurp(dir / "a"), "new");
  // A link under the name is replaced by the file, not written through.
  test::write(dir / "elsewhere", "kept");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  ASSERT_TRUE(replace_file(dir / "link", "mine"));
  EXPECT_EQ(test::slurp(dir / "elsewhere"), "kept");
  EXPECT_EQ(test::slurp(dir / "link"), "mine");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

}  // namespace
}  // namespace qor
