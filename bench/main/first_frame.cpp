// Starts a program and waits for the first frame it draws into a window of its own, then prints
// how long that took, the CPU time all its threads had used by then, and how much memory the
// program held at that moment, as one line:
//
//   first-frame [--files] [--hold MS] PROGRAM [ARGS...]
//   -> ms=131.2 cpu_ms=120.4 mapped_ms=54.0 hwm_kib=80344 rss_kib=80212 anon_kib=41000 gl_kib=30120 other_kib=9092 ...
//
// "Drawn" is the first damage the X server reports on a top-level window the program created: a
// GLFW window has no background to paint, so mapping it damages nothing, and the first damage is
// the first swap of its OpenGL buffers. The memory is read from /proc at that moment, split into
// anonymous memory, the OpenGL driver's own files (Mesa, LLVM) and every other file. Then, after
// --hold milliseconds (0 unless given), the peak and resident memory are read again
// (later_hwm_kib, later_rss_kib) and the window is closed as a person closes it
// (WM_DELETE_WINDOW), so a program run under a profiler such as heaptrack ends normally. Needs an
// X display without other clients drawing.
#include "e2e/x_windows.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::stol(line.substr(length + 1));
    }
  }
  return -1;
}

// CPU time of all the program's threads so far, in milliseconds: the first field of each
// thread's schedstat is its time on a CPU in nanoseconds. Less at the mercy of other work on
// the machine than the wall-clock time.
double cpu_ms(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e6;
  }
  return total;
}

// Resident memory by kind, from /proc/PID/smaps.
struct Resident {
  std::map<std::string, long> by_file;  // KiB per mapped file, "[anon]" for the rest
  long anon = 0;   // heap, anonymous mappings, stacks: whoever allocated them
  long gl = 0;     // pages of the OpenGL driver's files: Mesa's driver, its LLVM, libGL, libglapi
  long other = 0;  // pages of every other file: the program, its other libraries, fonts
};

bool is_gl_file(const std::string& path) {
  for (const char* part : {"dri/", "libgallium", "libLLVM", "libGL", "libglapi", "libGLX", "libGLdispatch", "libdrm",
                           "libEGL", "libgbm"}) {
    if (path.find(part) != std::string::npos) return true;
  }
  return false;
}

Resident resident(pid_t pid) {
  Resident r;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  std::string path;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // A mapping's header line starts with its address range "lo-hi"; its fields start with a name.
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      if (inode == "0") path.clear();
      continue;
    }
    if (line.rfind("Rss:", 0) == 0) {
      long kib = std::stol(line.substr(4));
      r.by_file[path.empty() ? "[anon]" : path] += kib;
      if (path.empty()) r.anon += kib;
      else if (is_gl_file(path)) r.gl += kib;
      else r.other += kib;
    }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // --files: also list the resident KiB of every mapped file, largest first, on standard error.
  bool list_files = false;
  long hold_ms = 0;
  while (argc > 1 && argv[1][0] == '-') {
    if (std::strcmp(argv[1], "--files") == 0) {
      list_files = true;
    } else if (std::strcmp(argv[1], "--hold") == 0 && argc > 2) {
      hold_ms = std::stol(argv[2]);
      --argc;
      ++argv;
    } else {
      break;
    }
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: first-frame [--files] [--hold MS] PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first-frame: no X display\n");
    return 2;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fprintf(stderr, "first-frame: the X server has no DAMAGE extension\n");
    return 2;
  }
  // The extension answers nothing before its version is agreed.
  int major = 1, minor = 1;
  XDamageQueryVersion(display, &major, &minor);
  // A short-lived helper window may be gone before it is watched: not a reason to stop.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::perror("first-frame: posix_spawnp");
    return 2;
  }

  std::set<Window> watched;
  Window shown = 0;
  std::optional<double> mapped_ms;
  std::optional<double> drawn_ms;
  const int fd = ConnectionNumber(display);
  while (!drawn_ms && ms_since(start) < 30000) {
    if (XPending(display) == 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 100);
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        std::fprintf(stderr, "first-frame: %s ended before drawing\n", argv[1]);
        return 1;
      }
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      // Watched from its creation on, so no frame can come before the watch.
      XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
      watched.insert(event.xcreatewindow.window);
    } else if (event.type == MapNotify && watched.contains(event.xmap.window) && !mapped_ms) {
      mapped_ms = ms_since(start);
      shown = event.xmap.window;
    } else if (event.type == damage_event + XDamageNotify) {
      drawn_ms = ms_since(start);
    }
  }
  if (!drawn_ms) {
    std::fprintf(stderr, "first-frame: %s drew nothing within 30 s\n", argv[1]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return 1;
  }
  const double cpu = cpu_ms(pid);
  const long hwm = status_kib(pid, "VmHWM");
  const long rss = status_kib(pid, "VmRSS");
  const Resident r = resident(pid);
  long later_hwm = hwm, later_rss = rss;
  if (hold_ms > 0) {
    ::usleep(static_cast<useconds_t>(hold_ms * 1000));
    later_hwm = status_kib(pid, "VmHWM");
    later_rss = status_kib(pid, "VmRSS");
  }
  qor::test::close_window(shown);
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {  // up to 10 s
    ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    std::fprintf(stderr, "first-frame: %s did not close its window; killed\n", argv[1]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (list_files) {
    std::vector<std::pair<long, std::string>> files;
    for (const auto& [path, kib] : r.by_file) files.emplace_back(kib, path);
    std::sort(files.rbegin(), files.rend());
    for (const auto& [kib, path] : files) {
      if (kib > 0) std::fprintf(stderr, "%8ld KiB  %s\n", kib, path.c_str());
    }
  }
  std::printf(
      "ms=%.1f cpu_ms=%.1f mapped_ms=%.1f hwm_kib=%ld rss_kib=%ld anon_kib=%ld gl_kib=%ld other_kib=%ld later_hwm_kib=%ld "
      "later_rss_kib=%ld\n",
      *drawn_ms, cpu, mapped_ms.value_or(-1.0), hwm, rss, r.anon, r.gl, r.other, later_hwm, later_rss);
  XCloseDisplay(display);
  return 0;
}
