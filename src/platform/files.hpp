// Whole-file reads and writes with failures as the system's own error text.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qor {

// The system's description of an error, as the player sees it ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::string errno_text(int err);

// Reads a whole file. The failure text is the system's error text alone.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes (permission bits 0666 before the umask).
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to a temporary file beside the target and renames it over the target, so a
// crash or a full disk never leaves a half-written file under the final name.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

// True when the path names a regular file (following symbolic links).
bool is_regular_file(const std::filesystem::path& path);
// True when the path names a directory (following symbolic links).
bool is_directory(const std::filesystem::path& path);

}  // namespace qor
