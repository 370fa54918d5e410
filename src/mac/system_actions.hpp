// Handing things to the system: folders, files and web addresses, the Keyboard settings.
#pragma once
#include "platform/spawn.hpp"

#include <functional>
#include <optional>
#include <string>

namespace qor {

// Opens a path or web address with the system; nothing is reported if that fails.
void open_with_system(const std::string& target);
void open_keyboard_settings();

// The program and arguments that show the keyboard settings, given a search of PATH; nothing
// when the system has none.
std::optional<SpawnRequest> keyboard_settings_command(
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& find);

}  // namespace qor
