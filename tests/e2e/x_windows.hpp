// Looking at the windows on the test's X display, and closing one, without a window manager.
#pragma once
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qor::test {

// The viewable top-level windows and the process each belongs to (_NET_WM_PID).
std::vector<std::pair<unsigned long, pid_t>> launcher_windows();
bool window_viewable(unsigned long window);
// Sends WM_DELETE_WINDOW, as a window manager does for the close button.
void close_window(unsigned long window);

}  // namespace qor::test
