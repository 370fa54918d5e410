// Whole-file reads and writes with failures as the system's own error text.
//
// Reads never block and never trust a size they did not bound: a file is opened without
// waiting (a FIFO or a device would hold the window), must be a regular file, and is read up to
// a limit the caller chooses before reading. Writes that replace a file go through a temporary
// name, are flushed to the disk and only then renamed into place, so that a full disk or a crash
// leaves the old file or the new one, never a piece of either.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace qor {

// The system's description of an error, as the player sees it ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::string errno_text(int err);

// What read_file says of a file that is neither a regular file nor a folder (a FIFO, a device,
// a socket), for which the system has no error of its own.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "Not a regular file";

// Reads a whole regular file (following symbolic links) of at most `max_bytes`. The failure text
// is the system's error text alone: "Is a directory" for a folder, NOT_A_REGULAR_FILE for
// anything else that is not a regular file, and "File too large" past the limit.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same into the caller's memory: the number of bytes read, nothing when the file does not
// fit in `room` (then nothing is to be made of what is in `room`), or read_file's failures.
std::expected<std::optional<std::size_t>, std::string> read_file_into(const std::filesystem::path& path,
                                                                      std::span<char> room);

// The first bytes of a regular file, at most `max_bytes` of them, however long the file is (a
// file's header). Fails as read_file does, but never for the file's size.
std::expected<std::string, std::string> read_file_start(const std::filesystem::path& path, std::size_t max_bytes);

// Writes all the bytes to the open file, in as few calls as the system allows.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Creates or truncates the file and writes the bytes in place (permission bits 0666 before the
// umask). For files whose loss costs nothing, such as a log the next run rewrites.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates or truncates the file, writes the bytes and flushes them to the disk; for a temporary
// that is renamed into place afterwards. A symbolic link under the name is not followed.
std::expected<void, std::string> write_flushed(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to a temporary name beside the target, flushes them, renames the temporary
// over the target and flushes the folder: the target holds the old bytes or the new ones, whole.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (names made, renamed or removed in it) to the disk.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

// True when the path names a regular file (following symbolic links).
bool is_regular_file(const std::filesystem::path& path);
// True when the path names a directory (following symbolic links).
bool is_directory(const std::filesystem::path& path);

}  // namespace qor
