// The running executable's own path, as the system reports it.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace qor {

// The path the executable was started by, made absolute against the folder the launcher started
// in: macOS reports the path it was started by, which can be relative, and the working folder
// moves once the window system starts. The first call fixes the answer for the whole run, so
// start-up calls this before anything can move the working folder. The failure text is the
// system's error text.
std::expected<std::filesystem::path, std::string> executable_path();

// The path as the system reports it right now (each platform has its own file).
std::expected<std::filesystem::path, std::string> system_executable_path();

}  // namespace qor
