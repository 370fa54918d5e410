// When the window draws its next frame. It draws at once after input, and otherwise only when the
// earliest repaint the last frame asked for is due; with nothing asked for it sleeps until input.
// No clock is read here: the caller passes the time, so the rules can be checked step by step.
#pragma once
#include <chrono>
#include <optional>

namespace qor {

// A text field's cursor blinks at this pace while the field has the keyboard.
inline constexpr std::chrono::milliseconds TEXT_CURSOR_BLINK{530};

class FrameScheduler {
 public:
  using Clock = std::chrono::steady_clock;

  // What the event loop does until the next frame.
  struct Wait {
    enum class Kind {
      Poll,     // a frame is due: take the events already waiting, then draw
      Until,    // sleep until `until` or an event, whichever comes first
      Forever,  // sleep until an event
    };
    Kind kind = Kind::Forever;
    Clock::time_point until{};
  };

  // Input arrived, or the window has to be drawn again: a frame at once and one more after it,
  // because Dear ImGui settles a click or a key over two frames.
  void note_input();

  bool frame_due(Clock::time_point now) const;

  // A frame starts at `now` (before anything of it is done).
  void begin_frame(Clock::time_point now);

  // The time the frame begun last stands for: the deadline it was drawn for when a deadline
  // brought it on time, otherwise its start. Timed frames are then exactly their periods apart,
  // so an animation stepping at that period shows every step once, however late each wake was.
  Clock::time_point frame_time() const { return drawn_for_.value_or(started_); }

  // The frame begun last has ended. `repaint`: the earliest repaint it asked for (nothing: none);
  // `text_input`: a text field has the keyboard, so its cursor has to blink.
  void end_frame(std::optional<std::chrono::nanoseconds> repaint, bool text_input);

  Wait wait(Clock::time_point now) const;

  std::optional<Clock::time_point> deadline() const { return deadline_; }

 private:
  bool frame_now_ = true;  // the first frame is drawn at once
  int settle_frames_ = 0;
  std::optional<Clock::time_point> deadline_;
  Clock::duration period_{};  // the repaint that set the deadline
  Clock::time_point started_{};
  // The deadline the current frame was drawn for, when a deadline (not input) brought it less
  // than a period late.
  std::optional<Clock::time_point> drawn_for_;
};

}  // namespace qor
