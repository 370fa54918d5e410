/*
 * Checks how the emulator's executable and the folder of shipped files are found: from the
 * launcher's own path, from the variables QOR_DOSBOX and QOR_FILES, or not at all, with an error
 * text. All tests but the last pass locate_emulator_at a launcher path and a lookup made by
 * environment_of, so the process's own path and variables play no part. The last calls
 * locate_emulator, which uses the real ones. Expected errors about a missing emulator are mostly
 * built with missing_text from the path that was tried.
 */
#include "dosbox/locate.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <map>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Relative to the base folder, which is either the bundle's Resources or the folder holding the
// launcher.
constexpr std::string_view EMULATOR_IN_RESOURCES = "dosbox/DOSBox Staging.app/Contents/MacOS/dosbox";

// The returned function owns the map, so it stays usable after the argument is gone. An absent
// name gives nothing, while a name set to "" gives an empty string; the tests rely on that
// difference.
EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

std::string missing_text(const fs::path& path) {
  return "DOSBox is missing (" + path.string() + "). Please download QOR Varnholt again.";
}

// "QOR Varnholt.app" laid out in a temporary folder, as the build and the disk image make it.
struct Bundle {
  fs::path macos;
  fs::path executable;
  // Lays out a bundle in which everything can be found. Tests that need a failure remove or
  // replace one part afterwards.
  explicit Bundle(const fs::path& root) {
    macos = root / "QOR Varnholt.app" / "Contents" / "MacOS";
    executable = macos / "qor-varnholt";
    test::write(executable, "launcher");
    fs::create_directories(macos.parent_path() / "Resources" / "files");
    test::write(macos.parent_path() / "Resources" / EMULATOR_IN_RESOURCES, "emulator");
  }
};

TEST(LocateEmulator, InsideTheBundleKeepsTheDotDotInBothPaths) {
  TempDir tmp;
  Bundle bundle(tmp.path());
  auto found = locate_emulator_at(bundle.executable, environment_of({}));
  ASSERT_TRUE(found.has_value()) << found.error();
  // Compared as text, which is stricter than comparing paths: path equality would overlook a
  // doubled separator.
  EXPECT_EQ(found->dosbox_exe.string(),
            bundle.macos.string() + "/../Resources/dosbox/DOSBox Staging.app/Contents/MacOS/dosbox");
  EXPECT_EQ(found->files_dir.string(), bundle.macos.string() + "/../Resources/files");
}

TEST(LocateEmulator, OutsideABundleFindsBothBesideTheExecutable) {
  TempDir tmp;
  const fs::path folder = tmp / "bin";
  test::write(folder / "qor-varnholt", "launcher");
  fs::create_directories(folder / "files");
  test::write(folder / EMULATOR_IN_RESOURCES, "emulator");
  auto found = locate_emulator_at(folder / "qor-varnholt", environment_of({}));
  ASSERT_TRUE(found.has_value()) << found.error();
  // There is no Resources folder next to "bin", so the launcher's own folder serves as the base.
  EXPECT_EQ(found->dosbox_exe, folder / EMULATOR_IN_RESOURCES);
  EXPECT_EQ(found->files_dir, folder / "files");
}

TEST(LocateEmulator, ResourcesWithoutAFilesFolderAreNotTheBase) {
  TempDir tmp;
  Bundle bundle(tmp.path());
  fs::remove(bundle.macos.parent_path() / "Resources" / "files");
  // "files" as a plain file does not count either.
  test::write(bundle.macos.parent_path() / "Resources" / "files", "not a folder");
  auto found = locate_emulator_at(bundle.executable, environment_of({}));
  ASSERT_FALSE(found.has_value());
  // The emulator is still present under Resources, yet the error names the MacOS folder: without a
  // "files" folder, Resources is passed over for the emulator too.
  EXPECT_EQ(found.error(), missing_text(bundle.macos / EMULATOR_IN_RESOURCES));
}

TEST(LocateEmulator, VariablesOverrideEachPathIndependently) {
  TempDir tmp;
  Bundle bundle(tmp.path());
  const fs::path own_emulator = tmp / "elsewhere" / "my dosbox";
  test::write(own_emulator, "emulator");
  const std::string bundled_emulator = bundle.macos.string() + "/../Resources/" + std::string(EMULATOR_IN_RESOURCES);
  const std::string bundled_files = bundle.macos.string() + "/../Resources/files";

  struct Case {
    std::map<std::string, std::string> env;
    std::string dosbox_exe;
    std::string files_dir;
  };
  const Case cases[] = {
      {{{"QOR_DOSBOX", own_emulator.string()}}, own_emulator.string(), bundled_files},
      {{{"QOR_FILES", "/some/files"}}, bundled_emulator, "/some/files"},
      {{{"QOR_DOSBOX", own_emulator.string()}, {"QOR_FILES", "/some/files"}}, own_emulator.string(), "/some/files"},
      // Set means present: an empty QOR_FILES is taken as it is, and the folder is not checked.
      {{{"QOR_FILES", ""}}, bundled_emulator, ""},
      // Other variables play no part.
      {{{"QOR_DATA", "/x"}, {"DOSBOX", "/y"}}, bundled_emulator, bundled_files},
  };
  for (const auto& c : cases) {
    auto found = locate_emulator_at(bundle.executable, environment_of(c.env));
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->dosbox_exe.string(), c.dosbox_exe);
    EXPECT_EQ(found->files_dir.string(), c.files_dir);
  }
}

TEST(LocateEmulator, AnEmulatorThatIsNoRegularFileIsMissing) {
  TempDir tmp;
  Bundle bundle(tmp.path());
  fs::create_directories(tmp / "a folder");
  const std::string cases[] = {
      (tmp / "a folder").string(),
      (tmp / "nothing here").string(),
      "",  // set but empty
      "relative/dosbox",
  };
  for (const auto& value : cases) {
    // The bundle holds a usable emulator, so a failure here also shows that a bad QOR_DOSBOX does
    // not fall back to the bundled one.
    auto found = locate_emulator_at(bundle.executable, environment_of({{"QOR_DOSBOX", value}}));
    ASSERT_FALSE(found.has_value()) << value;
    // The value appears exactly as it was set; the empty one gives "DOSBox is missing ()."
    EXPECT_EQ(found.error(), missing_text(value));
  }
}

TEST(LocateEmulator, TheBundledEmulatorAsAFolderIsMissing) {
  TempDir tmp;
  Bundle bundle(tmp.path());
  const fs::path bundled = bundle.macos.parent_path() / "Resources" / EMULATOR_IN_RESOURCES;
  // The file has to go first, because a folder cannot be created where a regular file stands.
  fs::remove(bundled);
  fs::create_directories(bundled);
  auto found = locate_emulator_at(bundle.executable, environment_of({}));
  ASSERT_FALSE(found.has_value());
  // The "files" folder is still in place, so Resources remains the base and the error keeps its
  // ".." form.
  EXPECT_EQ(found.error(), missing_text(bundle.macos / "../Resources" / EMULATOR_IN_RESOURCES));
}

TEST(LocateEmulator, APathThatIsNotTextIsShownWithReplacementCharacters) {
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and the "b" of "box" is one.
  auto found = locate_emulator_at(fs::path("/nowhere/qor-varnholt"), environment_of({{"QOR_DOSBOX",
                                                                                      "/tmp/dos\xFF"
                                                                                      "box"}}));
  ASSERT_FALSE(found.has_value());
  // The byte FF cannot occur in UTF-8; the message shows U+FFFD in its place, which is EF BF BD
  // when encoded.
  EXPECT_EQ(found.error(),
            "DOSBox is missing (/tmp/dos\xEF\xBF\xBD"
            "box). Please download QOR Varnholt again.");
}

TEST(LocateEmulator, AnUnknownExecutablePathGivesTheSystemsText) {
  // The launcher's path can arrive as an error instead of a path. Its text is handed on as it is,
  // without the wording about a missing DOSBox.
  auto found = locate_emulator_at(std::unexpected(std::string("No such file or directory")), environment_of({}));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "No such file or directory");
}

// The real entry point reads this process's own executable path and environment.
TEST(LocateEmulator, UsesTheRunningExecutableAndTheEnvironment) {
  TempDir tmp;
  const fs::path own_emulator = tmp / "dosbox";
  test::write(own_emulator, "emulator");
  // The test program plays the launcher here, so the expected fallback paths start from its
  // folder.
  const fs::path test_folder = fs::read_symlink("/proc/self/exe").parent_path();
  {
    test::ScopedEnv dosbox("QOR_DOSBOX", own_emulator.string());
    test::ScopedEnv files("QOR_FILES", std::nullopt);
    auto found = locate_emulator();
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->dosbox_exe, own_emulator);
    // Nothing here creates this folder; the path is expected whether or not it exists.
    EXPECT_EQ(found->files_dir, test_folder / "files");
  }
  {
    test::ScopedEnv dosbox("QOR_DOSBOX", std::nullopt);
    test::ScopedEnv files("QOR_FILES", "/given/files");
    auto found = locate_emulator();
    ASSERT_FALSE(found.has_value());
    // Holds only while no emulator lies below the test program's folder. A given QOR_FILES does
    // not make up for the missing emulator.
    EXPECT_EQ(found.error(), missing_text(test_folder / EMULATOR_IN_RESOURCES));
  }
}

}  // namespace
}  // namespace qor
