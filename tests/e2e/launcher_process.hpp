// Runs the real launcher executable as a player would: in its own process, with its own
// environment, in a real window on the test's X display, closed the way a window manager closes it.
#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace qor::test {

// An Xvfb of the test's own, for runs that need a display set up differently (a content scale
// of 2 through Xft.dpi). Its name goes into DISPLAY of the launcher under test.
class OwnDisplay {
 public:
  explicit OwnDisplay(int dpi);
  ~OwnDisplay();
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class LauncherProcess {
 public:
  // Starts `executable` with the current environment changed by `env` (a value of nothing unsets).
  LauncherProcess(const std::filesystem::path& executable, const std::map<std::string, std::optional<std::string>>& env,
                  const std::vector<std::string>& args = {});
  ~LauncherProcess();

  // Waits until the launcher's window is mapped; false on timeout or when the process ended.
  bool wait_for_window(std::chrono::seconds timeout = std::chrono::seconds(30));
  // Sends WM_DELETE_WINDOW, as a window manager does when the player clicks the close button.
  bool close_window();
  // Waits for the process to end; its exit status, or nothing on timeout (the process is killed).
  std::optional<int> wait_exit(std::chrono::seconds timeout = std::chrono::seconds(30));

  // The window's size in pixels, and one pixel's colour as 0xRRGGBB.
  std::optional<std::pair<int, int>> window_size() const;
  std::optional<unsigned> pixel(int x, int y) const;
  // How many pixels of the window have exactly this colour (0xRRGGBB).
  std::optional<long> count_pixels(unsigned colour) const;
  // The smallest rectangle holding every pixel of this colour drawn over black within the region
  // from (x0, y0) to (x1, y1), ends excluded, as {left, top, right, bottom} (right and bottom
  // excluded); nothing when there is none or the window cannot be read. Small text never covers a
  // whole pixel: a pixel counts when it is the colour at a third of its strength or more.
  std::optional<std::array<int, 4>> bounds_of(unsigned colour, int x0, int y0, int x1, int y1) const;

  std::string stderr_text() const;
  pid_t pid() const { return pid_; }
  unsigned long window() const { return window_; }

 private:
  pid_t pid_ = -1;
  unsigned long window_ = 0;
  std::filesystem::path stderr_path_;
  bool reaped_ = false;
};

// Clicks PLAY in the launcher's window, where the headless layout puts it: the title block beside
// the hall picture. False when the click could not be sent.
bool click_play(const LauncherProcess& launcher);

}  // namespace qor::test
