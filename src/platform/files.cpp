#include "platform/files.hpp"

#include "platform/flush.hpp"
#include "platform/owned_fd.hpp"
#include "platform/temporary.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {

std::string errno_text(int err) { return std::strerror(err); }

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return errno_text(ec.value());
  }
  return ec.message();
}

namespace {

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one forever.
  OwnedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_A_REGULAR_FILE));
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return std::unexpected(errno_text(EFBIG));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  // The size can change while the file is read: the limit holds for what actually comes.
  char buffer[65536];
  for (;;) {
    const std::size_t room = std::min(sizeof buffer, max_bytes - out.size() + 1);
    ssize_t n = ::read(file.get(), buffer, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return std::unexpected(errno_text(EFBIG));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  OwnedFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (int err = file.close_now()) return std::unexpected(errno_text(err));
  return {};
}

std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) {
  OwnedFd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.get() < 0) return std::unexpected(errno_text(errno));
  if (int err = flush_to_disk(dir.get())) return std::unexpected(errno_text(err));
  return {};
}

std::expected<void, std::string> write_flushed(const std::filesystem::path& path, std::string_view bytes) {
  // O_NOFOLLOW: a link planted under the temporary name must not send the bytes elsewhere.
  OwnedFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666)};
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (int err = flush_to_disk(file.get())) return std::unexpected(errno_text(err));
  if (int err = file.close_now()) return std::unexpected(errno_text(err));
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temp = temporary_path(path);
  auto written = write_flushed(temp, bytes);
  if (written && std::rename(temp.c_str(), path.c_str()) != 0) written = std::unexpected(errno_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename itself reaches the disk only with its folder; a failure here is not worth
  // reporting, the file is in place for this run either way.
  (void)flush_folder(path.parent_path());
  return {};
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_directory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace qor
