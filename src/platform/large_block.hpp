// Room for many megabytes read from files, taken in one piece: one reservation of address space
// up front, memory only where bytes are written, and in large pages where the system offers them.
// A buffer per file would instead fault in every 4 KiB page of every file on its own, and give
// them all back one by one.
#pragma once
#include <cstddef>
#include <expected>
#include <string>

namespace qor {

class LargeBlock {
 public:
  LargeBlock() = default;
  LargeBlock(LargeBlock&& other) noexcept;
  LargeBlock& operator=(LargeBlock&& other) noexcept;
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  ~LargeBlock();

  // Reserves `capacity` bytes; the failure is the system's error text.
  static std::expected<LargeBlock, std::string> reserve(std::size_t capacity);

  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace qor
