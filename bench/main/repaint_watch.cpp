// Watches a window from outside, as the X server sees it: every time the launcher shows new pixels
// (a swap of its buffers) the server reports the drawn rectangles through the DAMAGE extension. Nothing in the launcher
// is changed or asked.
//
// Usage: repaint-watch <window id> <seconds> [--gaps]
// Prints one line: screen updates, updates per second, the shortest, median and longest gap in ms,
// the median share of the window one update drew, and how the pictures the updates showed follow
// one another: an animation of an 8-step cycle that shows every step once shows a new picture
// each time and the same picture again 8 updates later. With --gaps first every gap in order.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One update can arrive as several rectangles (an image too large for one request is sent in
// strips); rectangles closer together than this are one update. Updates come 100 ms or more apart.
constexpr auto SAME_UPDATE = std::chrono::milliseconds(20);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Update {
  Clock::time_point at;
  int x0, y0, x1, y1;  // bounding box of what it drew
  std::uint64_t picture = 0;  // a hash of the pixels it drew
};

// FNV-1a of what the window shows in a rectangle.
std::uint64_t picture_in(Display* display, Window window, const XRectangle& area) {
  XImage* image = XGetImage(display, window, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::uint64_t hash = 1469598103934665603ULL;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      hash = (hash ^ (XGetPixel(image, x, y) & 0xFFFFFF)) * 1099511628211ULL;
    }
  }
  XDestroyImage(image);
  return hash;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  // The server reports the whole window once as the watch begins; that is not an update.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }

  std::vector<Update> updates;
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
    const auto& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
    const auto at = Clock::now();
    const std::uint64_t picture = picture_in(display, window, area);
    if (updates.empty() || at - updates.back().at > SAME_UPDATE) {
      updates.push_back({at, area.x, area.y, area.x + area.width, area.y + area.height, picture});
    } else {
      Update& u = updates.back();
      u.at = at;
      u.x0 = std::min(u.x0, static_cast<int>(area.x));
      u.y0 = std::min(u.y0, static_cast<int>(area.y));
      u.x1 = std::max(u.x1, area.x + area.width);
      u.y1 = std::max(u.y1, area.y + area.height);
      u.picture ^= picture;
    }
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);

  std::vector<double> gaps, shares;
  for (std::size_t i = 1; i < updates.size(); ++i) gaps.push_back(ms(updates[i].at - updates[i - 1].at));
  for (const Update& u : updates) {
    shares.push_back(100.0 * (u.x1 - u.x0) * (u.y1 - u.y0) /
                     (static_cast<double>(attributes.width) * attributes.height));
  }
  if (list_gaps) {
    for (double gap : gaps) std::printf("%.1f ", gap);
    std::printf("\n");
  }
  // The rate over whole gaps, first update to last, so the watch's own start and end do not count.
  const double rate = gaps.empty()
                          ? 0.0
                          : 1000.0 * static_cast<double>(gaps.size()) / ms(updates.back().at - updates.front().at);
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  int repeated = 0, out_of_cycle = 0;
  for (std::size_t i = 1; i < updates.size(); ++i) repeated += updates[i].picture == updates[i - 1].picture;
  for (std::size_t i = 8; i < updates.size(); ++i) out_of_cycle += updates[i].picture != updates[i - 8].picture;
  std::printf(
      "updates %zu  per second %.3f  gap ms min %.1f median %.1f max %.1f  drawn %.1f %% of the window"
      "  pictures: %d repeated, %d out of an 8-step cycle\n",
      updates.size(), rate, sorted.empty() ? 0.0 : sorted.front(), median(gaps), sorted.empty() ? 0.0 : sorted.back(),
      median(shares), repeated, out_of_cycle);
  return 0;
}
