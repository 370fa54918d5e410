// One frame of the launcher: advance the state, then draw the whole window.
#pragma once
#include "core/frame.hpp"
#include "core/launcher_state.hpp"
#include "core/update_types.hpp"
#include "main/screen_state.hpp"
#include "update/self_update.hpp"

#include <chrono>

namespace qor {

inline constexpr std::chrono::milliseconds WORKER_REPAINT{200};
inline constexpr std::chrono::milliseconds EMULATOR_REPAINT{500};

// Called by the toolkit for every frame, on the UI thread, between NewFrame and Render.
void frame_update(LauncherState& state, ScreenState& screen_state, Frame& frame);

// The state-advancing steps of a frame (everything before drawing); returns `busy`.
bool advance_state(LauncherState& state, Frame& frame);

// The update check's one result: the errors logged, the launcher update it offers kept (none
// clears an earlier one) with whether this Mac refused it before and, if not, whether the app may
// replace itself, a game update it brings left waiting; the check is over.
void keep_update_check(LauncherState& state, UpdateCheckResult result);

// Decides once whether the app at `app_bundle` may replace itself with the launcher on offer; no
// offer, one this Mac refused, or no app, is no.
void decide_update_in_place(LauncherState& state, const std::optional<std::filesystem::path>& app_bundle);

// "Update now": clears the status line and starts replacing the app, unless a newer launcher is
// not offered or the launcher is replacing itself already.
void update_now(LauncherState& state, SelfUpdateSetup setup = default_self_update_setup());

// The self-update's one result: the launcher closes (after starting the new app, unless the
// window was closed meanwhile), or the failure goes on the status line. A new app this Mac
// cannot run is not offered in place again in this run: the line says why and offers the download
// page.
void end_self_update(LauncherState& state, SelfUpdateResult result);

}  // namespace qor
