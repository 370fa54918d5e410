// A stand-in for the emulator, for tests: it does what the launcher can see of the real one.
// It records what it was started with, writes one line to each output stream, and ends the way
// the test asks.
//
// Environment:
//   FAKE_DOSBOX_RECORD     file to write the record into (see fake_dosbox_record.hpp)
//   FAKE_DOSBOX_EXIT       "0" (default), another exit code, or "signal:N" to die by signal N
//   FAKE_DOSBOX_SLEEP_MS   wait this long before ending
//   FAKE_DOSBOX_WAIT_FILE  wait until this file exists before ending (at most 60 s), so a test
//                          decides when the emulator ends without guessing at times
//
// The record is written before anything is printed, so once it exists the test knows the
// emulator has started and looked at its surroundings.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string read_whole(const char* path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = in.good();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every open descriptor and what it points at, listed before this program opens anything.
std::vector<std::pair<int, std::string>> open_descriptors() {
  std::vector<std::pair<int, std::string>> result;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return result;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    result.emplace_back(fd, n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n)));
  }
  ::closedir(dir);
  return result;
}

void field(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out.append(value);
  out += '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const auto descriptors = open_descriptors();

  std::string record;
  for (int i = 0; i < argc; ++i) field(record, "arg", argv[i]);
  char cwd[4096];
  field(record, "cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "");
  for (const auto& [fd, target] : descriptors) field(record, "fd", std::to_string(fd) + " " + target);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--conf") == 0) {
      bool ok = false;
      std::string conf = read_whole(argv[i + 1], ok);
      if (ok) field(record, "conf", conf);
    }
  }

  if (const char* path = std::getenv("FAKE_DOSBOX_RECORD")) {
    // Written under another name and renamed, so a test never reads half a record.
    std::string partial = std::string(path) + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    std::rename(partial.c_str(), path);
  }

  std::fputs("fake-dosbox: standard output\n", stdout);
  std::fflush(stdout);
  std::fputs("fake-dosbox: standard error\n", stderr);
  std::fflush(stderr);

  if (const char* ms = std::getenv("FAKE_DOSBOX_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  }
  if (const char* gate = std::getenv("FAKE_DOSBOX_WAIT_FILE")) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(gate) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string_view how = std::getenv("FAKE_DOSBOX_EXIT") ? std::getenv("FAKE_DOSBOX_EXIT") : "0";
  if (how.starts_with("signal:")) {
    int sig = std::atoi(std::string(how.substr(7)).c_str());
    std::signal(sig, SIG_DFL);
    ::kill(::getpid(), sig);
    ::pause();
  }
  return std::atoi(std::string(how).c_str());
}
