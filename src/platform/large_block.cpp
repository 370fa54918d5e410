#include "platform/large_block.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <utility>

namespace qor {

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
  if (this != &other) {
    LargeBlock gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

LargeBlock::~LargeBlock() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

std::expected<LargeBlock, std::string> LargeBlock::reserve(std::size_t capacity) {
  LargeBlock block;
  if (capacity == 0) return block;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
  // Only what is written is used; the rest is a bound, not a need.
  flags |= MAP_NORESERVE;
#endif
  void* data = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (data == MAP_FAILED) return std::unexpected(errno_text(errno));
  block.data_ = static_cast<char*>(data);
  block.capacity_ = capacity;
#ifdef MADV_HUGEPAGE
  // A hint only: where large pages are not to be had, small ones serve.
  (void)::madvise(data, capacity, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace qor
