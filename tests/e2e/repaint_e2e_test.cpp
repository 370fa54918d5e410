// What the real launcher draws into its window while nobody touches it, as the X server sees it:
// every frame is drawn whole, and frames come only while something animates.
#include "e2e/launcher_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <chrono>
#include <thread>
#include <poll.h>

namespace qor::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::map<std::string, std::optional<std::string>> launcher_env(const std::filesystem::path& data) {
  return {{"QOR_DATA", data.string()}, {"QOR_UPDATE_BASE", "http://127.0.0.1:9/"}};
}

// The pointer away from the window, so no input makes frames of its own.
void move_pointer_away(Display* display) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1270, 1020);
  XSync(display, False);
}

struct Drawn {
  Clock::time_point at;
  int x0, y0, x1, y1;
};

// The updates of `window` the X server reports over `span` (rectangles that come within 20 ms of
// each other are one update), with the time and bounding box of each.
std::vector<Drawn> updates_over(Display* display, Window window, Clock::duration span) {
  int event_base = 0, error_base = 0;
  EXPECT_TRUE(XDamageQueryExtension(display, &event_base, &error_base)) << "the X server has no DAMAGE extension";
  Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
  while (XPending(display) > 0) {  // the whole window, reported once as the watch begins
    XEvent event;
    XNextEvent(display, &event);
  }
  std::vector<Drawn> updates;
  const Clock::time_point end = Clock::now() + span;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  while (Clock::now() < end) {
    if (XPending(display) == 0) {
      poll(&fd, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XDamageNotify) continue;
    const XRectangle& r = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
    const Clock::time_point now = Clock::now();
    const Drawn d{now, r.x, r.y, r.x + r.width, r.y + r.height};
    if (updates.empty() || now - updates.back().at > 20ms) {
      updates.push_back(d);
    } else {
      Drawn& u = updates.back();
      u = {now, std::min(u.x0, d.x0), std::min(u.y0, d.y0), std::max(u.x1, d.x1), std::max(u.y1, d.y1)};
    }
  }
  XDamageDestroy(display, damage);
  // Sent now, while the window lives: the server destroys the watch with the window, and a
  // request still buffered then would be an error that ends the test program.
  XSync(display, False);
  return updates;
}

// The real launcher in its window, the pointer away from it and a connection to the X server.
class RepaintEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    move_pointer_away(display);
  }
  void TearDown() override {
    if (display != nullptr) XCloseDisplay(display);
  }

  // A click on the Help button, then the pointer away again. The help view has nothing that
  // changes by itself.
  bool open_help_view() {
    return std::system(("xdotool mousemove --window " + std::to_string(launcher.window()) +
                        " 580 40 click 1 mousemove 1270 1020 >/dev/null 2>&1")
                           .c_str()) == 0;
  }

  TempDir dir;
  LauncherProcess launcher{QOR_LAUNCHER, launcher_env(dir / "data")};
  Display* display = nullptr;
};

// With nothing pending the main view animates only the hall fire: it is drawn at the fire's pace
// (91/15 frames a second), each frame whole, and no faster.
TEST_F(RepaintEndToEnd, IdleMainViewDrawsWholeFramesAtTheFiresPace) {
  std::this_thread::sleep_for(500ms);
  const auto updates = updates_over(display, launcher.window(), 3s);
  // About 18 in 3 s; a loaded machine may be late for a few, and the fire never runs faster.
  EXPECT_GE(updates.size(), 9u) << "the fire stopped";
  EXPECT_LE(updates.size(), 20u) << "drawn faster than the fire steps";
  for (const Drawn& d : updates) {
    EXPECT_EQ(d.x1 - d.x0, 640);
    EXPECT_EQ(d.y1 - d.y0, 540);
  }
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

// The help view has nothing that animates: with nothing pending and nobody touching the window,
// nothing is drawn at all.
TEST_F(RepaintEndToEnd, NothingIsDrawnWhenNothingAnimates) {
  // The update check fails at once (nothing listens at port 9), so it is not pending for long.
  ASSERT_TRUE(open_help_view());
  std::this_thread::sleep_for(1s);
  const auto updates = updates_over(display, launcher.window(), 3s);
  EXPECT_EQ(updates.size(), 0u) << "frames drawn with nothing to show";
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

// Another window over the launcher and gone again: what it covered is drawn again, not left as
// the other window's pixels.
TEST_F(RepaintEndToEnd, AnUncoveredWindowIsDrawnAgain) {
  // In the help view only the uncovering can bring a frame.
  ASSERT_TRUE(open_help_view());
  std::this_thread::sleep_for(500ms);
  const auto gold_band = launcher.pixel(320, 1);
  ASSERT_EQ(gold_band, 0xB9A24Au);

  XWindowAttributes where{};
  XGetWindowAttributes(display, launcher.window(), &where);
  Window root_child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(display, launcher.window(), DefaultRootWindow(display), 0, 0, &x, &y, &root_child);
  XSetWindowAttributes red{};
  red.background_pixel = 0xFF0000;
  red.override_redirect = True;
  Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, 640, 540, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWOverrideRedirect, &red);
  XMapRaised(display, cover);
  XSync(display, False);
  std::this_thread::sleep_for(300ms);
  XDestroyWindow(display, cover);
  XSync(display, False);

  // Drawn again within moments; a launcher that does not notice keeps showing red.
  std::optional<unsigned> after;
  for (int i = 0; i < 50 && after != gold_band; ++i) {
    std::this_thread::sleep_for(100ms);
    after = launcher.pixel(320, 1);
  }
  EXPECT_EQ(after, gold_band);
  EXPECT_EQ(launcher.pixel(20, 300), 0x000000u) << "the ground inside the border";
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

}  // namespace
}  // namespace qor::test
