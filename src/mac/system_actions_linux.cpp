// Linux stand-ins: xdg-open for files and addresses, the desktop's own keyboard settings.
#include "mac/system_actions.hpp"

#include "platform/detached_child.hpp"

#include <array>
#include <string_view>

namespace qor {

void open_with_system(const std::string& target) {
  auto xdg_open = find_on_path("xdg-open");
  if (!xdg_open) return;
  SpawnRequest request;
  request.program = *xdg_open;
  request.args = {target};
  (void)start_detached(request);
}

std::optional<SpawnRequest> keyboard_settings_command(
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& find) {
  // The first desktop whose settings program is installed wins: GNOME, then KDE Plasma 6 and 5.
  struct Candidate {
    std::string_view program;
    std::string_view panel;
  };
  constexpr std::array<Candidate, 3> candidates{{
      {"gnome-control-center", "keyboard"},
      {"systemsettings", "kcm_keyboard"},
      {"systemsettings5", "kcm_keyboard"},
  }};
  for (const auto& candidate : candidates) {
    if (auto program = find(std::string(candidate.program))) {
      SpawnRequest request;
      request.program = *program;
      request.args = {std::string(candidate.panel)};
      return request;
    }
  }
  return std::nullopt;
}

void open_keyboard_settings() {
  auto command = keyboard_settings_command([](const std::string& name) { return find_on_path(name); });
  if (command) (void)start_detached(*command);
}

}  // namespace qor
