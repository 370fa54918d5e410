#include "game_test_support.hpp"

#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string run_without_root_file_access(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the effective set: permission bits
    // then apply to this process as to any user.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    std::string result;
    if (::syscall(SYS_capget, &header, data) != 0) {
      result = "capget failed";
    } else {
      data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      result = ::syscall(SYS_capset, &header, data) == 0 ? body() : "capset failed";
    }
    (void)!::write(pipe_fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

}  // namespace qor::test
