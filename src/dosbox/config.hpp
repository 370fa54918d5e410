// The emulator's configuration file "qor.conf", generated afresh before every run.
#pragma once
#include "core/settings.hpp"

#include <filesystem>
#include <string>

namespace qor {

// The whole file: LF line ends, the "game" folder of `data_dir` mounted as drive X:, and the
// game's batch file (play) or its set-up program (set-up) started from X:\QOR. A folder path
// the emulator could not read as written (outside printable ASCII, or with a double quote) is
// named relative to `data_dir`, so the emulator must run in that folder.
std::string emulator_config_text(bool fullscreen, Picture picture, const std::filesystem::path& data_dir, bool setup);

}  // namespace qor
