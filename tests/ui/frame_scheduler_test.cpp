#include "main/frame_scheduler.hpp"

#include "look/hearth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qor::test {
namespace {

using namespace std::chrono_literals;
using Clock = FrameScheduler::Clock;
using Kind = FrameScheduler::Wait::Kind;
using std::chrono::nanoseconds;

const Clock::time_point T0 = Clock::time_point(1000s);

// How the window's loop meets the scheduler: each frame asks for `repaint` and takes `frame_takes`
// to draw and swap; a timed sleep wakes `wakes_late` after the time it was asked to.
struct Loop {
  nanoseconds repaint;
  nanoseconds frame_takes;
  nanoseconds wakes_late;
};

std::vector<Clock::time_point> frame_starts(const Loop& loop, int frames) {
  FrameScheduler scheduler;
  std::vector<Clock::time_point> starts;
  Clock::time_point now = T0;
  for (int guard = 0; static_cast<int>(starts.size()) < frames && guard < 10 * frames; ++guard) {
    if (scheduler.frame_due(now)) {
      scheduler.begin_frame(now);
      starts.push_back(now);
      now += loop.frame_takes;
      scheduler.end_frame(loop.repaint, false);
    }
    const FrameScheduler::Wait wait = scheduler.wait(now);
    if (wait.kind == Kind::Forever) break;
    if (wait.kind == Kind::Until) now = std::max(now, wait.until) + loop.wakes_late;
  }
  return starts;
}

struct PaceCase {
  std::string name;
  Loop loop;
  nanoseconds gap;  // between every two frames
};

// The gaps stay the period asked for, whatever drawing costs and however late the sleep ends;
// only a frame longer than its period, or a wake later than a whole period, widens them, and
// then without a burst of frames to catch up.
TEST(FrameScheduler, FramesKeepThePeriodTheyAskFor) {
  const PaceCase cases[] = {
      {"hall fire", {164'835'165ns, 9ms, 500us}, 164'835'165ns},
      {"hall fire on a busy machine", {164'835'165ns, 40ms, 20ms}, 164'835'165ns},
      {"worker", {200ms, 30ms, 2ms}, 200ms},
      {"emulator", {500ms, 5ms, 1ms}, 500ms},
      {"a frame longer than its period", {200ms, 250ms, 1ms}, 250ms},
      {"a wake a whole period late", {200ms, 5ms, 400ms}, 600ms},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto starts = frame_starts(c.loop, 40);
    ASSERT_EQ(starts.size(), 40u);
    for (std::size_t i = 2; i < starts.size(); ++i) {
      ASSERT_EQ((starts[i] - starts[i - 1]).count(), c.gap.count()) << "frame " << i;
    }
  }
}

double seconds_since(Clock::time_point t, Clock::time_point epoch) {
  return std::chrono::duration<double>(t - epoch).count();
}

// The fire's step is worked out from each frame's time. Frames stand for the deadline they were
// drawn for, so the fire shows every step once and in order, even when input has put the frames
// a hair before a step's end and each wake comes a different few milliseconds late.
TEST(FrameScheduler, TheFireShowsEveryStepOnceHoweverLateEachWake) {
  const nanoseconds frame_takes = 9ms;
  for (nanoseconds before_a_step_ends : std::initializer_list<nanoseconds>{1ms, 100us, 5ms, 80ms}) {
    SCOPED_TRACE(before_a_step_ends.count());
    FrameScheduler scheduler;
    scheduler.begin_frame(T0);
    const Clock::time_point fire_start = scheduler.frame_time();  // made in the first frame
    scheduler.end_frame(HEARTH_REPAINT, false);

    // Input whose settling frame begins just before a step ends.
    const Clock::time_point typed = T0 + 10 * HEARTH_REPAINT - before_a_step_ends - frame_takes;
    scheduler.note_input();
    Clock::time_point now = typed;
    for (int i = 0; i < 2; ++i) {
      scheduler.begin_frame(now);
      now += frame_takes;
      scheduler.end_frame(HEARTH_REPAINT, false);
    }
    const int settled = hearth_frame_at(seconds_since(scheduler.frame_time(), T0), seconds_since(fire_start, T0));
    const auto at = std::find(HEARTH_FRAME_ORDER.begin(), HEARTH_FRAME_ORDER.end(), settled);
    std::size_t entry = static_cast<std::size_t>(at - HEARTH_FRAME_ORDER.begin());
    for (int k = 0; k < 200; ++k) {
      const FrameScheduler::Wait wait = scheduler.wait(now);
      ASSERT_EQ(wait.kind, Kind::Until);
      now = std::max(now, wait.until) + std::chrono::microseconds((k * 7919) % 8000);  // 0 to 8 ms late
      ASSERT_TRUE(scheduler.frame_due(now));
      scheduler.begin_frame(now);
      entry = (entry + 1) % HEARTH_FRAME_ORDER.size();
      ASSERT_EQ(hearth_frame_at(seconds_since(scheduler.frame_time(), T0), seconds_since(fire_start, T0)),
                HEARTH_FRAME_ORDER[entry])
          << "frame " << k;
      now += frame_takes;
      scheduler.end_frame(HEARTH_REPAINT, false);
    }
  }
}

TEST(FrameScheduler, TheFirstFrameComesAtOnceAndWithoutARequestNoOtherFollows) {
  FrameScheduler scheduler;
  EXPECT_TRUE(scheduler.frame_due(T0));
  EXPECT_EQ(scheduler.wait(T0).kind, Kind::Poll);
  scheduler.begin_frame(T0);
  scheduler.end_frame(std::nullopt, false);
  EXPECT_FALSE(scheduler.frame_due(T0 + 1h));
  EXPECT_EQ(scheduler.wait(T0 + 1ms).kind, Kind::Forever);
  EXPECT_EQ(scheduler.deadline(), std::nullopt);
}

TEST(FrameScheduler, NoFrameBeforeItsDeadline) {
  FrameScheduler scheduler;
  scheduler.begin_frame(T0);
  scheduler.end_frame(200ms, false);
  const Clock::time_point due = T0 + 200ms;
  EXPECT_FALSE(scheduler.frame_due(due - 1ns));
  const FrameScheduler::Wait wait = scheduler.wait(T0 + 30ms);
  EXPECT_EQ(wait.kind, Kind::Until);
  EXPECT_EQ(wait.until, due);
  EXPECT_TRUE(scheduler.frame_due(due));
  EXPECT_EQ(scheduler.wait(due).kind, Kind::Poll);
}

// Input draws at once and once more to settle; the period then runs from the input's frame.
TEST(FrameScheduler, InputDrawsTwoFramesAtOnceThenThePeriodRunsFromThem) {
  FrameScheduler scheduler;
  scheduler.begin_frame(T0);
  scheduler.end_frame(164'835'165ns, false);

  const Clock::time_point typed = T0 + 100ms;
  scheduler.note_input();
  EXPECT_TRUE(scheduler.frame_due(typed));
  scheduler.begin_frame(typed);
  scheduler.end_frame(164'835'165ns, false);
  EXPECT_TRUE(scheduler.frame_due(typed + 4ms)) << "the settling frame";
  scheduler.begin_frame(typed + 4ms);
  scheduler.end_frame(164'835'165ns, false);
  EXPECT_FALSE(scheduler.frame_due(typed + 8ms)) << "and no third";
  ASSERT_TRUE(scheduler.deadline().has_value());
  EXPECT_EQ(*scheduler.deadline(), typed + 4ms + 164'835'165ns);
}

TEST(FrameScheduler, ATextFieldBlinksItsCursorUnlessSomethingAsksSooner) {
  struct Case {
    std::string name;
    std::optional<nanoseconds> repaint;
    bool text_input;
    std::optional<nanoseconds> after;
  };
  const Case cases[] = {
      {"a field alone", std::nullopt, true, TEXT_CURSOR_BLINK},
      {"a field and a slower request", 2s, true, TEXT_CURSOR_BLINK},
      {"a field and the emulator", 500ms, true, 500ms},
      {"a field and the hall fire", 164'835'165ns, true, 164'835'165ns},
      {"no field", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameScheduler scheduler;
    scheduler.begin_frame(T0);
    scheduler.end_frame(c.repaint, c.text_input);
    if (c.after) {
      ASSERT_TRUE(scheduler.deadline().has_value());
      EXPECT_EQ(*scheduler.deadline() - T0, *c.after);
    } else {
      EXPECT_EQ(scheduler.deadline(), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace qor::test
