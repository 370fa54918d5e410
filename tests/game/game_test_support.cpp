/*
 * Builds the surroundings the game tests run in and reads back what an operation left on disk.
 * Constructing a GameEnv creates the data folder and writes the shipped files, whose text
 * shipped_content derives from the name alone, so a test can recompute the expected bytes later.
 * The other helpers backdate or compare files, list a folder, or run a body in a child process.
 */
#include "game_test_support.hpp"

#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"

#include "support/child.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace qor::test {

namespace fs = std::filesystem;

std::string shipped_content(std::string_view name) {
  return "shipped " + std::string(name) + " of DOS files 1.5.0\r\n";
}

GameEnv::GameEnv()
    : data_dir(tmp / "data"),
      files_dir(tmp / "files"),
      settings(default_settings()),
      emulator(EmulatorPaths{tmp / "dosbox", files_dir}) {
  fs::create_directories(data_dir);
  for (auto name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) write(files_dir / name, shipped_content(name));
}

fs::file_time_type mtime(const fs::path& path) { return fs::last_write_time(path); }

void set_old_mtime(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

void expect_fixture_copy(const fs::path& folder, const std::string& disk_1) {
  for (const auto& name : game_copy_names()) {
    const std::string want = name == "DISK.1" ? disk_1 : fixture_content(name);
    EXPECT_EQ(slurp(folder / name), want) << (folder / name);
  }
}

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that can't be opened sets ec, which skips the loop and leaves the list empty.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no fixed order, so tests could not compare the list unsorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string run_without_root_file_access(const std::function<std::string()>& body) {
  return run_in_child([&]() -> std::string { return drop_root_file_access() ? body() : "capset failed"; });
}

}  // namespace qor::test
