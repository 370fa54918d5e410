#include "main/frame_scheduler.hpp"

#include <algorithm>

namespace qor {

void FrameScheduler::note_input() {
  frame_now_ = true;
  settle_frames_ = 1;
}

bool FrameScheduler::frame_due(Clock::time_point now) const { return frame_now_ || (deadline_ && now >= *deadline_); }

void FrameScheduler::begin_frame(Clock::time_point now) {
  started_ = now;
  drawn_for_.reset();
  // A frame that came a whole period late starts afresh rather than catching up with a burst.
  if (!frame_now_ && deadline_ && now >= *deadline_ && now < *deadline_ + period_) drawn_for_ = deadline_;
  frame_now_ = false;
}

void FrameScheduler::end_frame(std::optional<std::chrono::nanoseconds> repaint, bool text_input) {
  if (text_input) repaint = std::min<std::chrono::nanoseconds>(repaint.value_or(TEXT_CURSOR_BLINK), TEXT_CURSOR_BLINK);
  deadline_.reset();
  if (repaint) {
    // The period runs from the frame's start, not its end: drawing and swapping take time of
    // their own. A frame its deadline brought counts from that deadline, so waking a little late
    // (timer slack, a busy machine) does not stretch every period.
    period_ = std::chrono::duration_cast<Clock::duration>(*repaint);
    deadline_ = frame_time() + period_;
  }
  if (settle_frames_ > 0) {
    --settle_frames_;
    frame_now_ = true;
  }
}

FrameScheduler::Wait FrameScheduler::wait(Clock::time_point now) const {
  if (frame_due(now)) return {Wait::Kind::Poll, now};
  if (deadline_) return {Wait::Kind::Until, *deadline_};
  return {Wait::Kind::Forever, {}};
}

}  // namespace qor
