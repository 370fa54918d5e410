#include "main/frame_loop.hpp"

#include "dosbox/run.hpp"
#include "game/add_copy.hpp"
#include "look/hearth.hpp"
#include "main/main_screen.hpp"
#include "update/game_update.hpp"
#include "update/self_update.hpp"
#include "update/update_check.hpp"

namespace qor {

bool advance_state(LauncherState& state, Frame& frame) {
  if (auto ended = poll_emulator(state.emulator_run)) set_status(state, *ended);

  // The receiving steps drop the receiving end with the one result they take.
  if (state.update_check) {
    if (auto result = state.update_check->try_receive()) {
      receive_update_check(state, std::move(*result));
    }
  }

  apply_game_update(state);

  if (state.self_update) {
    if (auto result = state.self_update->result.try_receive()) {
      receive_self_update(state, std::move(*result));
    }
  }

  if (state.update_check || state.self_update) frame.request_repaint_after(WORKER_REPAINT);
  if (state.emulator_run.active() || state.self_update) frame.request_repaint_after(EMULATOR_REPAINT);

  bool busy = is_busy(state);

  // Only the first of several dropped paths is taken, and nothing is kept for later.
  if (!frame.dropped.empty() && !busy) {
    set_status(state, add_game_copy(state.data_dir, state.settings, state.emulator, frame.dropped.front()));
  }
  frame.dropped.clear();
  return busy;
}

void frame_update(LauncherState& state, Frame& frame) {
  bool busy = advance_state(state, frame);
  if (!state.hearth) state.hearth = make_hearth(frame);
  draw_window(state, frame, busy);
  if (state.close_requested) frame.close_window();
}

}  // namespace qor
