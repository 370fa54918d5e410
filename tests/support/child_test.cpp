// The test runner that puts a piece of a test in a process of its own tells how that process ended.
#include "support/child.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

namespace qor::test {
namespace {

TEST(RunInChild, TellsHowTheChildEnded) {
  struct Case {
    const char* name;
    std::function<std::string()> body;
    std::string expected;
  };
  const Case cases[] = {
      {"returned", [] { return std::string("the result"); }, "the result"},
      {"returned nothing", [] { return std::string(); }, ""},
      {"crashed",
       []() -> std::string {
         std::raise(SIGSEGV);
         return "not reached";
       },
       "child ended by signal " + std::to_string(SIGSEGV) + ": "},
      {"left early", []() -> std::string { std::_Exit(3); }, "child exited with status 3: "},
  };
  for (const Case& c : cases) EXPECT_EQ(run_in_child(c.body), c.expected) << c.name;
}

TEST(RunInChild, WithoutRootFileAccessPermissionBitsApply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to have file access to drop";
  TempDir dir;
  const std::filesystem::path locked = dir / "locked";
  write(locked, "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  auto try_read = [&]() -> std::string {
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd < 0 ? "refused" : "read";
  };
  EXPECT_EQ(run_in_child(try_read), "read") << "root reads whatever the bits say";
  EXPECT_EQ(run_in_child([&]() -> std::string { return drop_root_file_access() ? try_read() : "could not drop"; }),
            "refused");
}

}  // namespace
}  // namespace qor::test
