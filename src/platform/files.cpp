#include "platform/files.hpp"

#include "platform/owned_fd.hpp"

#include "platform/flush.hpp"
#include "platform/temporary.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qor {

std::string errno_text(int err) { return std::strerror(err); }

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return errno_text(ec.value());
  }
  return ec.message();
}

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

namespace {

// Opens a file for reading without waiting and checks that it is a regular file of at most
// `max_bytes`: its descriptor and its size then, or the failure text.
std::expected<std::pair<OwnedFd, std::size_t>, std::string> open_for_reading(const std::filesystem::path& path,
                                                                             std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one forever.
  OwnedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_A_REGULAR_FILE));
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return std::unexpected(errno_text(EFBIG));
  }
  return std::pair{std::move(file), static_cast<std::size_t>(st.st_size)};
}

// Reads into `room` until the file ends or the room is full: the bytes read, or the errno.
std::expected<std::size_t, int> read_up_to(int fd, char* room, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, room + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// True when the file has more to give (it grew since its size was taken), or the errno.
std::expected<bool, int> has_more(int fd) {
  char probe;
  auto n = read_up_to(fd, &probe, 1);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

// Up to `count` bytes read straight into a string, in one call where the system allows: fewer
// where the file ends first. The errno where reading fails.
std::expected<std::string, int> read_string(int fd, std::size_t count) {
  std::string out;
  int failed = 0;
  out.resize_and_overwrite(count, [&](char* data, std::size_t room) {
    auto n = read_up_to(fd, data, room);
    if (!n) failed = n.error();
    return n ? *n : 0;
  });
  if (failed != 0) return std::unexpected(failed);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = open_for_reading(path, max_bytes);
  if (!opened) return std::unexpected(opened.error());
  auto& [file, size] = *opened;
  // The size the file has now is read straight into place.
  auto read = read_string(file.get(), size);
  if (!read) return std::unexpected(errno_text(read.error()));
  std::string out = std::move(*read);
  if (out.size() < size) return out;  // it shrank since
  // It can also have grown: the limit holds for what actually comes.
  char buffer[65536];
  for (;;) {
    const std::size_t room = std::min(sizeof buffer, max_bytes - out.size() + 1);
    auto n = read_up_to(file.get(), buffer, room);
    if (!n) return std::unexpected(errno_text(n.error()));
    if (*n == 0) break;
    if (*n > max_bytes - out.size()) return std::unexpected(errno_text(EFBIG));
    out.append(buffer, *n);
  }
  return out;
}

std::expected<std::optional<std::size_t>, std::string> read_file_into(const std::filesystem::path& path,
                                                                      std::span<char> room) {
  auto opened = open_for_reading(path, SIZE_MAX);
  if (!opened) return std::unexpected(opened.error());
  auto& [file, size] = *opened;
  if (size > room.size()) return std::nullopt;
  auto filled = read_up_to(file.get(), room.data(), room.size());
  if (!filled) return std::unexpected(errno_text(filled.error()));
  if (*filled == room.size()) {
    // It may have grown since its size was taken.
    auto more = has_more(file.get());
    if (!more) return std::unexpected(errno_text(more.error()));
    if (*more) return std::nullopt;
  }
  return *filled;
}

std::expected<std::string, std::string> read_file_start(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = open_for_reading(path, SIZE_MAX);
  if (!opened) return std::unexpected(opened.error());
  auto& [file, size] = *opened;
  auto read = read_string(file.get(), std::min(size, max_bytes));
  if (!read) return std::unexpected(errno_text(read.error()));
  return std::move(*read);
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
