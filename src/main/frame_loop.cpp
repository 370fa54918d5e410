#include "main/frame_loop.hpp"

#include "dosbox/run.hpp"
#include "game/add_copy.hpp"
#include "look/hearth.hpp"
#include "mac/bundle.hpp"
#include "main/main_screen.hpp"
#include "update/game_update.hpp"
#include "update/host_facts.hpp"
#include "update/refused_update.hpp"
#include "update/self_update.hpp"
#include "update/update_check.hpp"

namespace qor {

void keep_update_check(LauncherState& state, UpdateCheckResult result) {
  UpdatesFound found = receive_update_check(state.data_dir, std::move(result));
  state.launcher_update = std::move(found.launcher_update);
  state.launcher_refused.reset();
  if (state.launcher_update) {
    state.launcher_refused = remembered_refusal(state.data_dir, state.launcher_update->version, this_host());
  }
  decide_update_in_place(state, state.launcher_update && !state.launcher_refused ? find_app_bundle() : std::nullopt);
  if (found.game_update) state.pending_game_update = std::move(found.game_update);
  state.update_check.reset();
}

void decide_update_in_place(LauncherState& state, const std::optional<std::filesystem::path>& app_bundle) {
  state.update_in_place = state.launcher_update.has_value() && !state.launcher_refused && app_bundle &&
                          can_update_in_place(*app_bundle);
}

void update_now(LauncherState& state, SelfUpdateSetup setup) {
  if (!state.launcher_update || state.self_update) return;
  set_status(state, "", false);
  auto started = start_self_update(state.data_dir, *state.launcher_update, std::move(setup));
  if (!started) {
    set_status(state, started.error(), true);
    return;
  }
  // Assigning joins a finished earlier worker; it has sent its result already.
  state.self_update_worker = std::move(started->worker);
  state.self_update = std::move(started->run);
}

void end_self_update(LauncherState& state, SelfUpdateResult result) {
  state.self_update.reset();
  const bool not_for_this_mac = !result && result.error().not_for_this_mac;
  std::string lacking = result ? std::string() : result.error().lacking;
  auto ended = receive_self_update(std::move(result), state.self_update_worker.stop_requested());
  if (ended) {
    state.close_requested = true;
  } else {
    set_status(state, ended.error(), true);
    if (not_for_this_mac) {
      // Another try would fetch the same app again: the download page is what is left to offer.
      state.update_in_place = false;
      state.launcher_refused = std::move(lacking);
    } else {
      // The failure may have been the app's folder turning read-only, or the app moved meanwhile.
      decide_update_in_place(state, find_app_bundle());
    }
  }
}

bool advance_state(LauncherState& state, Frame& frame) {
  if (auto ended = poll_emulator(state.emulator_run)) set_status(state, *ended);

  // The receiving steps drop the receiving end with the one result they take.
  if (state.update_check) {
    if (auto result = state.update_check->try_receive()) {
      keep_update_check(state, std::move(*result));
    }
  }

  if (auto applied = apply_game_update(state.data_dir, state.settings, state.pending_game_update,
                                       state.emulator_run.active())) {
    set_status(state, *applied);
  }

  if (state.self_update) {
    if (auto result = state.self_update->result.try_receive()) {
      end_self_update(state, std::move(*result));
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

void frame_update(LauncherState& state, ScreenState& screen_state, Frame& frame) {
  bool busy = advance_state(state, frame);
  if (!screen_state.hearth) screen_state.hearth = make_hearth(frame);
  draw_window(state, screen_state, frame, busy);
  if (state.close_requested) frame.close_window();
}

}  // namespace qor
