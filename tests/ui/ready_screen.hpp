// The set-up most screen tests start from: the launcher's ready view (emulator found, complete
// pristine copy) drawn headless and settled. A test names its parts with
//   ReadyScreen screen;
//   auto& [world, ui, state] = screen;
// and changes the state (or what the window shows) before the first frame through `prepare`.
#pragma once
#include "ui/headless_ui.hpp"
#include "ui/ui_state.hpp"

#include <functional>

namespace qor::test {

struct ReadyScreen {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state;

  explicit ReadyScreen(const std::function<void(LauncherState&)>& prepare = {}, ImVec2 size = ImVec2(640, 540))
      : ReadyScreen(size, [&](LauncherState& state, ScreenState&) {
          if (prepare) prepare(state);
        }) {}
  ReadyScreen(ImVec2 size, const std::function<void(LauncherState&, ScreenState&)>& prepare)
      : ui(size.x, size.y), state(make_state(world, true)) {
    prepare(state, ui.screen_state);
    ui.settle(state);
  }
};

}  // namespace qor::test
