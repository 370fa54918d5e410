// One owner for a file descriptor, so that no early return leaks one.
#pragma once
#include <cerrno>
#include <unistd.h>

namespace qor {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now and gives the failure's errno, or 0. For a file just written this can be the first
  // word of a full disk on some file systems, which the destructor would have to swallow.
  int close_now() {
    const int closing = fd_;
    fd_ = -1;
    return ::close(closing) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace qor
