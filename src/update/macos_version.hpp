// The version of the running macOS, from Foundation (a Mac only).
#pragma once
#include <string>

namespace qor {

// "14.5", or "15.0.1" when it has a patch number.
std::string macos_version();

}  // namespace qor
