#include "platform/file_set.hpp"

#include "platform/exchange.hpp"
#include "platform/files.hpp"
#include "platform/temporary.hpp"
#include "platform/text.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace qor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view STAGED_PURPOSE = "staged";

std::string path_failure(const fs::path& path, std::string_view error) {
  return path_text(path) + ": " + std::string(error);
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Makes an empty folder under a temporary name, replacing what an earlier run may have left.
std::expected<void, std::string> make_fresh_folder(const fs::path& path) {
  remove_quietly(path);
  if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// Writes and flushes every file into the folder, then flushes the folder itself; a failure of
// that last flush is told after `shown`.
std::expected<void, std::string> fill_folder(const fs::path& folder, const FileContents& files,
                                             const std::string& shown) {
  for (const auto& [name, content] : files) {
    if (auto written = write_flushed(folder / name, content); !written) {
      return std::unexpected(name + ": " + written.error());
    }
  }
  if (auto flushed = flush_folder(folder); !flushed) return std::unexpected(shown + ": " + flushed.error());
  return {};
}

// Renames every file of a ready set into the folder, then drops the empty set. Used right after
// the set is made and again at start-up for a set a crash interrupted.
std::expected<void, std::string> put_ready_set_in_place(const fs::path& ready, const fs::path& folder) {
  for (const auto& file : entries_of(ready)) {
    const fs::path target = folder / file.filename();
    if (std::rename(file.c_str(), target.c_str()) != 0) {
      return std::unexpected(path_text(file.filename()) + ": " + errno_text(errno));
    }
  }
  (void)flush_folder(folder);
  std::error_code ec;
  fs::remove(ready, ec);
  return {};
}

}  // namespace

std::expected<void, std::string> replace_files(const fs::path& folder, const FileContents& files) {
  if (files.empty()) return {};
  // A folder standing where a file goes would stop the renames half-way: refuse before anything.
  for (const auto& [name, content] : files) {
    struct stat st {};
    if (::lstat((folder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return std::unexpected(name + ": " + errno_text(EISDIR));
    }
  }
  // A failure of the set as a whole is told as one of its first file, the form the player sees
  // for every file of the set.
  const std::string& first = files.begin()->first;
  const fs::path staged = temporary_path(folder / "files", STAGED_PURPOSE);
  if (auto made = make_fresh_folder(staged); !made) return std::unexpected(first + ": " + made.error());
  if (auto filled = fill_folder(staged, files, first); !filled) {
    remove_quietly(staged);
    return filled;
  }
  // The one step after which the new files count: from here on they go in, if need be at the
  // next start.
  const fs::path ready = temporary_path(folder / "files", READY_PURPOSE);
  remove_quietly(ready);
  if (std::rename(staged.c_str(), ready.c_str()) != 0) {
    std::string why = errno_text(errno);
    remove_quietly(staged);
    return std::unexpected(first + ": " + why);
  }
  (void)flush_folder(folder);
  return put_ready_set_in_place(ready, folder);
}

std::expected<void, std::string> replace_folder(const fs::path& folder, const FileContents& files) {
  const fs::path parent = folder.parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) return std::unexpected(path_failure(folder, error_text(ec)));
  const fs::path staged = temporary_path(folder, STAGED_PURPOSE);
  if (auto made = make_fresh_folder(staged); !made) return std::unexpected(path_failure(folder, made.error()));
  if (auto filled = fill_folder(staged, files, path_text(folder)); !filled) {
    remove_quietly(staged);
    return filled;
  }
  const bool had_folder = fs::exists(fs::symlink_status(folder, ec));
  if (had_folder) {
    if (auto swapped = exchange_paths(staged, folder); !swapped) {
      remove_quietly(staged);
      return std::unexpected(path_failure(folder, swapped.error()));
    }
  } else if (std::rename(staged.c_str(), folder.c_str()) != 0) {
    std::string why = errno_text(errno);
    remove_quietly(staged);
    return std::unexpected(path_failure(folder, why));
  }
  (void)flush_folder(parent);
  // Now the old folder, under the temporary name; if this fails, start-up deletes it later.
  if (had_folder) remove_quietly(staged);
  return {};
}

void finish_temporaries(const fs::path& folder) {
  for (const auto& entry : entries_of(folder)) {
    const std::string name = entry.filename().string();
    if (!is_temporary_name(name)) continue;
    std::error_code ec;
    const auto status = fs::symlink_status(entry, ec);
    if (is_temporary_for(name, READY_PURPOSE) && fs::is_directory(status)) {
      (void)put_ready_set_in_place(entry, folder);
      continue;
    }
    if (is_temporary_for(name, ASIDE_PURPOSE)) {
      // A swap by renames stopped after moving the old folder aside: its name is empty, so the
      // old folder goes back, whole.
      const fs::path original = folder / std::string(temporary_target(name));
      if (!fs::exists(fs::symlink_status(original, ec)) && std::rename(entry.c_str(), original.c_str()) == 0) {
        (void)flush_folder(folder);
        continue;
      }
    }
    remove_quietly(entry);
  }
}

}  // namespace qor
