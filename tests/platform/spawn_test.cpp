#include "platform/spawn.hpp"

#include "support/test_support.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

void write_tool(const fs::path& path, fs::perms mode) {
  test::write(path, "#!/bin/sh\n");
  fs::permissions(path, mode);
}

// The tools the launcher runs are found on PATH, so a test can put a fake first; what stands
// first must then be something that can run.
TEST(FindOnPath, TakesTheFirstExecutableFileAndNothingElse) {
  constexpr auto EXECUTABLE = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  constexpr auto NOT_EXECUTABLE = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char* what;
    std::function<void(const fs::path& early)> make;  // what stands in the earlier folder
    const char* found;                                // the folder whose tool is taken
  } cases[] = {
      {"an executable file", [](const fs::path& early) { write_tool(early / "tool", EXECUTABLE); }, "early"},
      {"a file that cannot run", [](const fs::path& early) { write_tool(early / "tool", NOT_EXECUTABLE); }, "late"},
      {"a folder of the tool's name", [](const fs::path& early) { fs::create_directories(early / "tool"); }, "late"},
      {"a link to an executable file",
       [](const fs::path& early) {
         write_tool(early / "real", EXECUTABLE);
         fs::create_symlink(early / "real", early / "tool");
       },
       "early"},
      {"a link that leads nowhere", [](const fs::path& early) { fs::create_symlink(early / "gone", early / "tool"); },
       "late"},
      {"nothing", [](const fs::path&) {}, "late"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::create_directories(dir / "early");
    c.make(dir / "early");
    write_tool(dir / "late" / "tool", EXECUTABLE);
    test::ScopedEnv path("PATH", (dir / "early").string() + ":" + (dir / "late").string());
    EXPECT_EQ(find_on_path("tool"), dir / c.found / "tool");
  }
  test::TempDir empty;
  test::ScopedEnv path("PATH", empty.path().string());
  EXPECT_EQ(find_on_path("tool"), std::nullopt);
}

}  // namespace
}  // namespace qor
