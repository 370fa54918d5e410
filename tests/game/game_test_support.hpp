// What the game module's tests share: a temporary data folder with default settings and shipped
// DOS files of its own, and checks of what ended up on disk.
#pragma once
#include "core/data_layout.hpp"
#include "core/emulator_types.hpp"
#include "core/outcome.hpp"
#include "core/settings.hpp"
#include "support/test_support.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace qor::test {

// The shipped files of the test launcher: distinct small contents, one per name.
std::string shipped_content(std::string_view name);

// What the game's operations are given: the data folder, the settings and the emulator found.
struct GameEnv {
  TempDir tmp;
  std::filesystem::path data_dir;   // tmp/data
  std::filesystem::path files_dir;  // tmp/files, with the three shipped files
  Settings settings;                // the defaults
  FoundEmulator emulator;           // tmp/dosbox, with files_dir

  GameEnv();
  std::filesystem::path original() const { return original_folder(data_dir); }
  std::filesystem::path game() const { return game_folder(data_dir); }
};

// The text the status line shows for the outcome, a notice or a failure alike.
inline std::string shown(const Outcome& outcome) { return outcome ? *outcome : outcome.error(); }

// The file's modification time, and a way to push it into the past so that a rewrite shows.
std::filesystem::file_time_type mtime(const std::filesystem::path& path);
void set_old_mtime(const std::filesystem::path& path);

// Checks that the folder holds the fixture copy's 30 files with the given DISK.1.
void expect_fixture_copy(const std::filesystem::path& folder, const std::string& disk_1);

// Names of the files directly in a folder, sorted; empty when it does not exist.
std::vector<std::string> file_names(const std::filesystem::path& folder);

// Runs `body` in a child process without the capabilities that let root ignore file permissions,
// and returns what it wrote into its result text (or a failure description).
std::string run_without_root_file_access(const std::function<std::string()>& body);

}  // namespace qor::test
