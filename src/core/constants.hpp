// Constants of this launcher build.
#pragma once
#include "build_config.hpp"

#include <string>
#include <string_view>

namespace qor {

// Set by project() in the top-level CMakeLists.txt.
inline constexpr std::string_view LAUNCHER_VERSION = build::LAUNCHER_VERSION;
inline constexpr std::string_view LAUNCHER_APP_NAME = "Duskhollow Varnholt";
inline constexpr std::string_view LAUNCHER_APP_ID = "qor-varnholt";
// The launcher's program in its bundle's Contents/MacOS, which the system starts as the one its
// Info.plist names (CFBundleExecutable).
inline constexpr std::string_view LAUNCHER_EXECUTABLE = "qor-varnholt";
inline constexpr std::string_view DATA_FOLDER_NAME = "QOR Varnholt";
inline constexpr std::string_view DOS_FILES_VERSION = "1.5.0-0fd5254";
inline constexpr std::string_view UPDATE_PLATFORM = "macos";
inline constexpr std::string_view EMULATOR_SITE = "dosbox-staging.org";

// The project's web host name, a build-time setting.
inline std::string site_host() { return std::string(build::SITE_HOST); }
// The game server used when the player has not entered another.
inline std::string default_server() { return site_host() + ":5000"; }

}  // namespace qor
