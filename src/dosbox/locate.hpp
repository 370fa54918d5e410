// Where the emulator and the shipped DOS files are: in the app bundle, beside the executable,
// or where QOR_DOSBOX and QOR_FILES say.
#pragma once
#include "core/emulator_types.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

std::expected<EmulatorPaths, std::string> locate_emulator();

// An environment lookup: the variable's value when it is present (even empty), else nothing.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The decision behind locate_emulator, given the executable's path (or the system's failure to
// report it) and the environment, so any bundle layout can be laid out and checked in a folder.
std::expected<EmulatorPaths, std::string> locate_emulator_at(
    const std::expected<std::filesystem::path, std::string>& executable, const EnvironmentLookup& environment);

}  // namespace qor
