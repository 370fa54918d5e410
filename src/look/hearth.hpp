// The animated hall picture beside the title: the fire in the hearth burns through four frames.
#pragma once
#include "core/frame.hpp"

#include <array>
#include <chrono>

namespace qor {

// The frames shown in turn, one per step; a full cycle is eight steps.
inline constexpr std::array<int, 8> HEARTH_FRAME_ORDER{0, 2, 1, 3, 2, 0, 3, 1};
// 15/91 s a step: the pace of the game's own animation.
inline constexpr double HEARTH_STEP = 15.0 / 91.0;
// The repaint that keeps the fire moving without input: one step, in whole nanoseconds.
inline constexpr std::chrono::nanoseconds HEARTH_REPAINT{164'835'165};

inline constexpr float HEARTH_BOX_WIDTH = 156.0f;
inline constexpr float HEARTH_BOX_HEIGHT = 186.0f;
// The 88 x 88 picture drawn with the DOS screen's tall pixels.
inline constexpr float HEARTH_PICTURE_WIDTH = 150.0f;
inline constexpr float HEARTH_PICTURE_HEIGHT = 180.0f;

// The four frames' textures, made once on the window's first frame.
struct Hearth {
  std::array<TextureId, 4> frames{};  // "hall0" to "hall3"
  double start_time = 0.0;            // the input time when they were made
};

// Uploads the four frames as textures "hall0" to "hall3" and notes frame.time as the start.
Hearth make_hearth(Frame& frame);

// Which frame (0 to 3) shows at input time `now`; a clock earlier than the start shows frame 0.
int hearth_frame_at(double now, double start_time);

// Allocates the 156 x 186 box in the current window's layout, paints the framed picture at
// frame.time and asks for the repaint of the next step.
void draw_hearth(const Hearth& hearth, Frame& frame);

}  // namespace qor
