/*
 * Starts a command as a child process, waits for it, and turns what the kernel and the child
 * report into wall time, CPU time and peak memory. The child's standard output goes into an
 * in-memory file, searched after the child ends for the line print_peak writes from inside a
 * measured program.
 */
#include "measured_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace qor::bench {

namespace {

double cpu_ms(const rusage& usage) {
  return (static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec)) * 1e3 +
         (static_cast<double>(usage.ru_utime.tv_usec) + static_cast<double>(usage.ru_stime.tv_usec)) / 1e3;
}

// The last "peak_kib=" line the process wrote, if any.
long reported_peak(int fd) {
  std::string text;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  // The child wrote through a duplicate of this descriptor and moved the offset they share, so
  // without the rewind above reading would begin where the output ended.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  const std::size_t at = text.rfind("peak_kib=");
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 9);
}

}  // namespace

void print_peak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) std::printf("peak_kib=%ld\n", std::atol(line.c_str() + 6));
  }
  std::fflush(stdout);
}

Measured run_measured(const std::vector<std::string>& command) {
  Measured result;
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const int out = ::memfd_create("bench-output", MFD_CLOEXEC);
  if (out < 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output does not carry close-on-exec, so it survives the exec while
  // the child's copy of `out` closes.
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);

  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(out);
    return result;
  }
  int status = 0;
  rusage own{};
  ::wait4(pid, &status, 0, &own);
  result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  // A child's times join RUSAGE_CHILDREN only once it has been waited for, so this must follow
  // wait4. Subtracting `before` leaves out children of earlier runs.
  getrusage(RUSAGE_CHILDREN, &after);
  result.cpu_ms = cpu_ms(after) - cpu_ms(before);
  result.peak_kib = reported_peak(out);
  ::close(out);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

std::vector<std::string> shell(const std::string& script) { return {"sh", "-c", script}; }

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 1, 2, 3, 4 mid is 2, and the values at 1 and 2 average to 2.5.
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace qor::bench
