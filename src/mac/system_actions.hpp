// Handing things to the system: folders, files and web addresses, the Keyboard settings.
#pragma once
#include <string>

namespace qor {

// Opens a path or web address with the system; nothing is reported if that fails.
void open_with_system(const std::string& target);
void open_keyboard_settings();

}  // namespace qor
