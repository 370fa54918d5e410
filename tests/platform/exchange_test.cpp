// Two paths trading places: with the system's one-step swap, and with the renames used where a
// file system lacks it (the kernel made to refuse the swap, as such a file system does).
#include "platform/exchange.hpp"
#include "platform/temporary.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace qor {
namespace {

namespace fs = std::filesystem;

// Runs one swap in a child, with or without the one-step swap, and describes what is where.
std::string swap_and_describe(const test::TempDir& dir, const fs::path& a, const fs::path& b, bool one_step) {
  // The refusal is switched on inside the child, so the test program and the cases after this one
  // still have the one-step swap.
  return test::run_in_child([&]() -> std::string {
    // No expected text matches "no filter", so a system where the swap cannot be refused fails the
    // test instead of quietly trying the one-step way twice.
    if (!one_step && !test::refuse_one_step_exchange()) return "no filter";
    auto swapped = exchange_paths(a, b);
    std::string out = swapped ? "swapped" : "failed: " + swapped.error();
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      found.push_back(fs::relative(entry.path(), dir.path()).string());
      if (entry.is_regular_file()) found.back() += "=" + test::slurp(entry.path());
    }
    // Folders are listed in no fixed order, so the entries are sorted to make the text comparable.
    // Everything below the folder is in it, so a temporary left behind by the renames would show
    // up as well.
    std::sort(found.begin(), found.end());
    for (const auto& line : found) out += " | " + line;
    return out;
  });
}

struct Way {
  const char* name;
  bool one_step;
};
// Each test runs both ways and expects the same text from them, so a caller cannot tell from the
// result which one was used.
constexpr Way WAYS[] = {{"one step", true}, {"three renames", false}};

TEST(ExchangePaths, FilesAndFoldersTradePlaces) {
  for (const auto& way : WAYS) {
    SCOPED_TRACE(way.name);
    {
      test::TempDir dir;
      test::write(dir / "a", "A");
      test::write(dir / "b", "B");
      EXPECT_EQ(swap_and_describe(dir, dir / "a", dir / "b", way.one_step), "swapped | a=B | b=A");
    }
    {
      test::TempDir dir;
      test::write(dir / "new" / "GEO.DAX", "new");
      test::write(dir / "original" / "GEO.DAX", "old");
      test::write(dir / "original" / "SKY.DAX", "old sky");
      EXPECT_EQ(swap_and_describe(dir, dir / "new", dir / "original", way.one_step),
                "swapped | new | new/GEO.DAX=old | new/SKY.DAX=old sky | original | original/GEO.DAX=new");
    }
    {
      test::TempDir dir;
      // A file and a folder can trade places too. The names stay and the kinds change: "file" ends
      // up as a folder with "inside" in it, and "folder" as a file holding F.
      test::write(dir / "file", "F");
      test::write(dir / "folder" / "inside", "I");
      EXPECT_EQ(swap_and_describe(dir, dir / "file", dir / "folder", way.one_step),
                "swapped | file | file/inside=I | folder=F");
    }
  }
}

TEST(ExchangePaths, AMissingSideFailsAndChangesNothing) {
  for (const auto& way : WAYS) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    test::write(dir / "b", "B");
    // Either argument may be the missing one, so both orders are tried. The second call relies on
    // the first having left b alone, and "b=B" as the only entry shows that b has its name back
    // and no temporary remains.
    EXPECT_EQ(swap_and_describe(dir, dir / "a", dir / "b", way.one_step), "failed: No such file or directory | b=B");
    EXPECT_EQ(swap_and_describe(dir, dir / "b", dir / "a", way.one_step), "failed: No such file or directory | b=B");
  }
}

TEST(ExchangePaths, AFolderCannotTradePlacesWithItsOwnSubfolder) {
  // The kernel refuses both the swap and the second rename: the renames are undone.
  for (const auto& way : WAYS) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    test::write(dir / "x" / "sub" / "f", "F");
    // A folder cannot be moved to a place inside itself, which the system reports as "Invalid
    // argument". The listing shows x whole again under its own name.
    EXPECT_EQ(swap_and_describe(dir, dir / "x", dir / "x" / "sub", way.one_step),
              "failed: Invalid argument | x | x/sub | x/sub/f=F");
  }
}

TEST(TemporaryNames, AreRecognisedAndNothingElseIs) {
  const fs::path made = temporary_path("/data/original", "aside");
  // The temporary sits beside the path it is for, so renaming one to the other does not cross into
  // another file system.
  EXPECT_EQ(made.parent_path(), "/data");
  EXPECT_TRUE(made.filename().string().starts_with("original.qor-tmp-")) << made;
  EXPECT_TRUE(is_temporary_name(made.filename().string())) << made;
  EXPECT_TRUE(is_temporary_name(temporary_path("/data/settings.json").filename().string()));
  EXPECT_TRUE(is_temporary_name("GEO.DAX.qor-tmp-123"));
  EXPECT_TRUE(is_temporary_name(".qor-tmp-77-ready"));
  // Near misses that must count as the player's: no digits after the marker, letters instead of
  // digits, a space after the number, capitals, a slash at the end, and no dot before the marker.
  // A wrong yes here would let start-up delete such a file.
  for (const char* players : {"settings.json", "GEO.DAX", "QOR.COM.NEW", "notes.qor-tmp-", "x.qor-tmp-abc",
                              "x.qor-tmp-12 copy", "x.QOR-TMP-12", "x.qor-tmp-12/", "qor-tmp-12"}) {
    EXPECT_FALSE(is_temporary_name(players)) << players;
  }
}

}  // namespace
}  // namespace qor
