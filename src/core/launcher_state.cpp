/*
 * Updates and queries the launcher's one state record, and passes its settings on to be saved.
 */
#include "core/launcher_state.hpp"

namespace qor {

void set_status(LauncherState& state, std::string_view text, bool is_error) {
  state.status.assign(text);
  state.status_is_error = is_error;
}

void set_status(LauncherState& state, const Outcome& outcome) {
  if (outcome) {
    set_status(state, *outcome, false);
  } else {
    set_status(state, outcome.error(), true);
  }
}

// A self-update keeps this true until its optional is reset, even once its result has arrived.
bool is_busy(const LauncherState& state) { return state.emulator_run.active() || state.self_update.has_value(); }

std::expected<void, std::string> save_settings(const LauncherState& state) {
  return save_settings(state.data_dir, state.settings);
}

}  // namespace qor
