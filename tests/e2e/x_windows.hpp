// Finding and closing windows on the X display, without a window manager: one way for the
// end-to-end tests and the window benchmarks. Each call opens its own connection to the display
// named by DISPLAY.
#pragma once
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qor::test {

// The viewable top-level windows and the process each belongs to (_NET_WM_PID).
std::vector<std::pair<unsigned long, pid_t>> launcher_windows();
// The viewable top-level window of the process, or 0.
unsigned long window_of(pid_t pid);
bool window_viewable(unsigned long window);
// Sends WM_DELETE_WINDOW, as a window manager does for the close button; false when it could not.
bool close_window(unsigned long window);

}  // namespace qor::test
