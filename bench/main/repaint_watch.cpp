// Watches a window from outside, as the X server sees it, and reports how often it is repainted:
// every swap of the window's OpenGL buffers reaches the server as drawing into the window, which
// the DAMAGE extension reports. The launcher itself is not changed or asked anything, so the
// rates are those a player's screen gets.
//
// Usage: repaint-watch <window id> <seconds> [--gaps]
// Prints one line: repaints, repaints per second, and the shortest, median and longest gap in ms;
// with --gaps first every gap in the order they came.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One swap can arrive as several pieces of drawing (an image too large for one request is sent
// in strips); pieces closer together than this are one repaint. Repaints come 100 ms or more apart.
constexpr auto SAME_REPAINT = std::chrono::milliseconds(20);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const bool list_gaps = argc == 4 && std::string_view(argv[3]) == "--gaps";
  if (argc != 3 && !list_gaps) {
    std::fprintf(stderr, "usage: %s <window id> <seconds> [--gaps]\n", argv[0]);
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::atof(argv[2])));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 1;
  }
  Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  // The server reports the whole window once as the watch begins; that is not a repaint.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }

  std::vector<Clock::time_point> repaints;
  const auto start = Clock::now();
  const auto end = start + span;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  for (auto now = start; now < end; now = Clock::now()) {
    if (XPending(display) == 0) {
      poll(&fd, 1, std::max(1, static_cast<int>(ms(end - now))));
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != damage_event + XDamageNotify) continue;
    const auto at = Clock::now();
    if (repaints.empty() || at - repaints.back() > SAME_REPAINT) repaints.push_back(at);
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);

  std::vector<double> gaps;
  for (std::size_t i = 1; i < repaints.size(); ++i) gaps.push_back(ms(repaints[i] - repaints[i - 1]));
  if (list_gaps) {
    for (double gap : gaps) std::printf("%.1f ", gap);
    std::printf("\n");
  }
  std::sort(gaps.begin(), gaps.end());
  // The rate over whole gaps, first repaint to last, so the watch's own start and end do not count.
  const double rate = gaps.empty() ? 0.0 : 1000.0 * static_cast<double>(gaps.size()) / ms(repaints.back() - repaints.front());
  std::printf("repaints %zu  per second %.3f  gap ms min %.1f median %.1f max %.1f\n", repaints.size(), rate,
              gaps.empty() ? 0.0 : gaps.front(), gaps.empty() ? 0.0 : gaps[gaps.size() / 2],
              gaps.empty() ? 0.0 : gaps.back());
  return 0;
}
