#include "platform/flush.hpp"

#include "platform/files.hpp"
#include "platform/open_files.hpp"
#include "platform/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qor {

namespace {

namespace fs = std::filesystem;

struct Batch {
  std::vector<int> fds;
  std::vector<fs::path> paths;

  std::expected<void, std::string> flush() {
    std::vector<int> errors(fds.size(), 0);
    flush_all_to_disk(fds, errors);
    std::expected<void, std::string> outcome;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      ::close(fds[i]);
      if (outcome && errors[i] != 0) outcome = std::unexpected(path_text(paths[i]) + ": " + errno_text(errors[i]));
    }
    fds.clear();
    paths.clear();
    return outcome;
  }
};

}  // namespace

std::expected<void, std::string> flush_tree(const fs::path& root) {
  // Open descriptors are a limited resource (a Mac app may start with 256): a large tree, a new
  // app carrying a whole emulator say, is flushed a batch at a time.
  const std::size_t batch_size = open_files_at_once();
  Batch batch;
  std::expected<void, std::string> outcome;
  auto add = [&](const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0) {
      if (outcome) outcome = std::unexpected(path_text(path) + ": " + errno_text(errno));
      return;
    }
    batch.fds.push_back(fd);
    batch.paths.push_back(path);
    if (batch.fds.size() >= batch_size) {
      if (auto flushed = batch.flush(); !flushed && outcome) outcome = flushed;
    }
  };
  add(root, true);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    // A link is a name and its target text, both on the disk with the folder that holds it.
    if (fs::is_directory(status)) add(it->path(), true);
    if (fs::is_regular_file(status)) add(it->path(), false);
  }
  if (ec && outcome) outcome = std::unexpected(path_text(root) + ": " + error_text(ec));
  if (auto flushed = batch.flush(); !flushed && outcome) outcome = flushed;
  return outcome;
}

std::error_code make_folders_on_disk(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // One mkdir per folder, outermost first, so the error is the system's own for the folder that
  // failed (a file in the way is "Not a directory" whichever standard library built this).
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    if (::mkdir(made->c_str(), 0777) == 0) continue;
    const int error = errno;
    if (error == EEXIST && fs::is_directory(*made, ec)) continue;  // made meanwhile by another
    return {error, std::generic_category()};
  }
  // Something other than a folder already under the name, a file say, is no folder made.
  if (missing.empty() && !fs::is_directory(folder, ec)) return std::make_error_code(std::errc::not_a_directory);
  for (const auto& made : missing) {
    if (auto flushed = flush_folder(made.parent_path().empty() ? fs::path(".") : made.parent_path()); !flushed) {
      return std::make_error_code(std::errc::io_error);
    }
  }
  return {};
}

}  // namespace qor
