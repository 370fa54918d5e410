// Where the emulator and the shipped DOS files are: in the app bundle, beside the executable,
// or where QOR_DOSBOX and QOR_FILES say.
#pragma once
#include "core/emulator_types.hpp"

#include <expected>
#include <string>

namespace qor {

std::expected<EmulatorPaths, std::string> locate_emulator();

}  // namespace qor
