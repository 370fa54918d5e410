// The one-step swap the self-update puts the new app in place with.
#include "platform/exchange.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

// Each folder has its own version text, and Contents exists only in the new one. Looking at both
// sides afterwards tells a real exchange from a copy, a merge or a one-way move.
TEST(ExchangePaths, TwoFoldersTradePlaces) {
  test::TempDir dir;
  test::write(dir / "App.app" / "version", "old");
  test::write(dir / ".App.app.new" / "version", "new");
  test::write(dir / ".App.app.new" / "Contents" / "only in the new one", "x");
  auto swapped = exchange_paths(dir / "App.app", dir / ".App.app.new");
  ASSERT_TRUE(swapped) << swapped.error();
  // Success alone is not enough: the returned value must also say that the swap took place.
  ASSERT_EQ(*swapped, Exchange::Swapped) << "this file system can swap";
  EXPECT_EQ(test::slurp(dir / "App.app" / "version"), "new");
  EXPECT_TRUE(fs::exists(dir / "App.app" / "Contents" / "only in the new one"));
  EXPECT_EQ(test::slurp(dir / ".App.app.new" / "version"), "old");
  EXPECT_FALSE(fs::exists(dir / ".App.app.new" / "Contents"));
}

TEST(ExchangePaths, AMissingSideChangesNothing) {
  test::TempDir dir;
  test::write(dir / "App.app" / "version", "old");
  auto swapped = exchange_paths(dir / "App.app", dir / "nothing here");
  ASSERT_FALSE(swapped);
  // This is the system's text for ENOENT, passed on as the error.
  EXPECT_EQ(swapped.error(), "No such file or directory");
  EXPECT_EQ(test::slurp(dir / "App.app" / "version"), "old");
  // The existing folder must not have been moved to the missing name.
  EXPECT_FALSE(fs::exists(dir / "nothing here"));
}

}  // namespace
}  // namespace qor
