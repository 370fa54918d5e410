// One frame of the launcher: advance the state, then draw the whole window.
#pragma once
#include "core/frame.hpp"
#include "core/launcher_state.hpp"

#include <chrono>

namespace qor {

inline constexpr std::chrono::milliseconds WORKER_REPAINT{200};
inline constexpr std::chrono::milliseconds EMULATOR_REPAINT{500};

// Called by the toolkit for every frame, on the UI thread, between NewFrame and Render.
void frame_update(LauncherState& state, Frame& frame);

// The state-advancing steps of a frame (everything before drawing); returns `busy`.
bool advance_state(LauncherState& state, Frame& frame);

}  // namespace qor
