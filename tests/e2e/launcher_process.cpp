/*
 * Starts a launcher as a child process, finds its X window by pid, and reads exit status, stderr
 * and pixels back for the tests. The constructor only spawns; wait_for_window stores the window id
 * that the size and pixel readers work on, and they return nothing while it is 0. wait_for_window,
 * wait_exit and the destructor share a flag recording that the child was collected. Each reader
 * opens its own display connection. OwnDisplay runs a separate X server, and keeps its name only
 * once the server has accepted the dpi setting.
 */
#include "e2e/launcher_process.hpp"

#include "e2e/x_windows.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qor::test {

LauncherProcess::LauncherProcess(const std::filesystem::path& executable,
                                 const std::map<std::string, std::optional<std::string>>& env,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> environment;
  // Inherited entries named in env are dropped whether they are to be replaced or unset; the loop
  // after this adds back those with a value. With FOO=1 inherited, FOO set to 2 leaves just FOO=2,
  // and FOO set to nothing leaves no entry.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!env.contains(name)) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) environment.push_back(name + "=" + *value);
  }
  // mkstemp overwrites the Xs in place, so this must be a writable array, and it holds the real
  // path only after the call.
  char pattern[] = "/tmp/qor-e2e-stderr-XXXXXX";
  int err_fd = ::mkstemp(pattern);
  stderr_path_ = pattern;
  SpawnRequest request;
  request.program = executable;
  request.args = args;
  request.environment = environment;
  request.err = StreamTarget::descriptor(err_fd);
  auto pid = spawn_process(request);
  ::close(err_fd);
  // After a failed spawn pid_ stays -1, which the waits and the destructor test for.
  if (pid) pid_ = *pid;
}

LauncherProcess::~LauncherProcess() {
  // Once collected, the pid may belong to an unrelated process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove(stderr_path_, ec);
}

bool LauncherProcess::wait_for_window(std::chrono::seconds timeout) {
  if (pid_ <= 0) return false;
  // Held for the whole wait: a display whose last client goes away resets itself, and a launcher
  // connecting in that moment fails to open it.
  Display* holding = XOpenDisplay(nullptr);
  if (holding == nullptr) return false;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    window_ = window_of(pid_);
    if (window_ != 0) break;
    // WNOHANG returns 0 while the child runs. The status is discarded here, so a later wait_exit
    // returns nothing.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(holding);
  if (window_ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let it draw
  return window_ != 0;
}

// The qualifier picks the free function; unqualified, the name would find this member.
bool LauncherProcess::close_window() { return test::close_window(window_); }

std::optional<int> LauncherProcess::wait_exit(std::chrono::seconds timeout) {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A death by signal follows the shell's convention: SIGKILL (9) gives 137, so it can't pass
      // for a clean exit of 0.
      return 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> LauncherProcess::window_size() const {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || window_ == 0) return std::nullopt;
  XWindowAttributes attributes{};
  std::optional<std::pair<int, int>> size;
  if (XGetWindowAttributes(display, window_, &attributes)) size = std::pair{attributes.width, attributes.height};
  XCloseDisplay(display);
  return size;
}

std::optional<unsigned> LauncherProcess::pixel(int x, int y) const {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || window_ == 0) return std::nullopt;
  std::optional<unsigned> colour;
  if (XImage* image = XGetImage(display, window_, x, y, 1, 1, AllPlanes, ZPixmap)) {
    colour = static_cast<unsigned>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colour;
}

std::optional<long> LauncherProcess::count_pixels(unsigned colour) const {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || window_ == 0) return std::nullopt;
  std::optional<long> count;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window_, &attributes)) {
    if (XImage* image = XGetImage(display, window_, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      // Set only once the image is read, so 0 means no matching pixel and nothing means the window
      // could not be read.
      count = 0;
      for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) *count += (XGetPixel(image, x, y) & 0xFFFFFF) == colour;
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return count;
}

namespace {

// True when the pixel is `colour` at some strength of a third or more over black: each channel
// the same fraction of the colour's, to within rounding.
// A window that is gone (its launcher ended) makes the X calls fail, not the test program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Compares ratios by cross-multiplying, without division. For colour 0xFF5555 and pixel 0x802B2B,
// red leads: 43 * 255 - 85 * 128 = 85, within the limit of 510, so it matches. White gives 43350
// and does not.
bool colour_over_black(unsigned pixel, unsigned colour) {
  const int p[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
  const int c[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
  const int k = int(std::max_element(c, c + 3) - c);
  // The strongest channel sets the strength: against 255, a pixel value of 85 passes and 84 fails.
  // Black as the colour matches nothing.
  if (c[k] == 0 || p[k] * 3 < c[k]) return false;
  for (int i = 0; i < 3; ++i) {
    // Both sides are scaled by c[k], so the limit amounts to two levels per channel.
    if (std::abs(p[i] * c[k] - c[i] * p[k]) > 2 * c[k]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::array<int, 4>> LauncherProcess::bounds_of(unsigned colour, int x0, int y0, int x1, int y1) const {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || window_ == 0) return std::nullopt;
  std::optional<std::array<int, 4>> bounds;
  // Xlib's default handler ends the program on an error. The handler is process-wide, so the
  // previous one is put back below.
  const auto previous_handler = XSetErrorHandler(ignore_x_error);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window_, &attributes)) {
    // XGetImage fails for a rectangle reaching outside the window, so the region is clamped first;
    // an empty one skips the call.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, attributes.width);
    y1 = std::min(y1, attributes.height);
    XImage* image = x1 > x0 && y1 > y0 ? XGetImage(display, window_, x0, y0, static_cast<unsigned>(x1 - x0),
                                                   static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap)
                                       : nullptr;
    if (image != nullptr) {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          // The image starts at (x0, y0), while the bounds stay in window coordinates.
          if (!colour_over_black(static_cast<unsigned>(XGetPixel(image, x - x0, y - y0) & 0xFFFFFF), colour)) continue;
          if (!bounds) bounds = std::array<int, 4>{x, y, x + 1, y + 1};
          auto& b = *bounds;
          // Right and bottom are one past the pixel: hits at (10, 5) and (12, 7) give {10, 5, 13,
          // 8}.
          b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
        }
      }
      XDestroyImage(image);
    }
  }
  // Errors arrive asynchronously; the sync delivers pending ones while the ignoring handler is
  // still installed.
  XSync(display, False);
  XSetErrorHandler(previous_handler);
  XCloseDisplay(display);
  return bounds;
}

OwnDisplay::OwnDisplay(int dpi) {
  // A display number nobody uses: no socket and no lock file for it.
  int number = 200;
  while (number < 400 && (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                          std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))) {
    ++number;
  }
  SpawnRequest request;
  request.program = "/usr/bin/Xvfb";
  // Without -noreset the server would reset when xrdb, its last client, disconnects, and lose the
  // dpi just merged.
  request.args = {":" + std::to_string(number), "-screen", "0", "2600x2200x24", "-noreset", "-nolisten", "tcp"};
  request.out = StreamTarget::null_device();
  request.err = StreamTarget::null_device();
  auto pid = spawn_process(request);
  if (!pid) return;
  pid_ = *pid;
  name_ = ":" + std::to_string(number);
  // The server takes connections a moment after it starts: try for a few seconds.
  std::string command = "echo 'Xft.dpi: " + std::to_string(dpi) + "' | DISPLAY=" + name_ + " xrdb -merge 2>/dev/null";
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (std::system(command.c_str()) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // An empty name tells the caller the display is unusable; pid_ is kept so the destructor still
  // ends the server.
  name_.clear();
}

OwnDisplay::~OwnDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string LauncherProcess::stderr_text() const { return slurp(stderr_path_); }

bool click_play(const LauncherProcess& launcher) {
  std::string window = std::to_string(launcher.window());
  // --sync waits for the focus to arrive before the pointer moves, and --window makes the
  // coordinates relative to the window.
  std::string click = "xdotool windowfocus --sync " + window + " mousemove --window " + window +
                      " 297 174 click 1 >/dev/null 2>&1";
  return std::system(click.c_str()) == 0;
}

}  // namespace qor::test
