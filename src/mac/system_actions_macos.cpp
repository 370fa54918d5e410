// macOS: everything goes through the system's `open` tool.
#include "mac/system_actions.hpp"

#include "platform/detached_child.hpp"

namespace qor {

namespace {

void open_detached(std::vector<std::string> args) {
  auto open = find_on_path("open");
  if (!open) return;
  SpawnRequest request;
  request.program = *open;
  request.args = std::move(args);
  (void)start_detached(request);
}

}  // namespace

void open_with_system(const std::string& target) { open_detached({target}); }

std::optional<SpawnRequest> keyboard_settings_command(
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& find) {
  auto open = find("open");
  if (!open) return std::nullopt;
  SpawnRequest request;
  request.program = *open;
  request.args = {"-b", "com.apple.systempreferences", "/System/Library/PreferencePanes/Keyboard.prefPane"};
  return request;
}

void open_keyboard_settings() {
  auto command = keyboard_settings_command([](const std::string& name) { return find_on_path(name); });
  if (command) (void)start_detached(*command);
}

}  // namespace qor
