// Getting a file's bytes onto the disk itself, not only into the system's cache. Each platform
// has its own file.
#pragma once
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace qor {

// Flushes the open file or folder to the storage device: 0, or the errno it failed with.
int flush_to_disk(int fd);

// Starts writing the open file's bytes to the storage device without waiting for them, so that
// a flush later finds them on their way or there already. Nothing where the system has no such
// call; a hint, whose failure changes nothing.
void start_flush(int fd);

// Flushes every one of the open files and folders to the storage device, as flush_to_disk does
// for one, and writes into errors[i] the outcome for fds[i] (0 or an errno). The flushes are
// handed to the system together: one after another, each would wait for the disk on its own,
// where together the system writes them out in one go. `errors` is as long as `fds`.
void flush_all_to_disk(std::span<const int> fds, std::span<int> errors);

// Flushes a whole tree to the storage device: every file and folder below `root` and `root`
// itself (not the name of `root` in its own folder: that is the caller's to flush). For a copy
// another program made, which sits in the system's cache until then. Everything is tried; the
// first failure is returned as "{path}: {error}".
std::expected<void, std::string> flush_tree(const std::filesystem::path& root);

// create_directories whose new names reach the disk: the folder holding each folder it made is
// flushed, so nothing later written inside can reach the disk under a name that never does.
std::error_code make_folders_on_disk(const std::filesystem::path& folder);

}  // namespace qor
