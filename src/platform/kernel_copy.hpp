// A second file with the bytes of one just written, made by the system without the bytes passing
// through the launcher again. Each platform has its own file.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>

namespace qor {

struct CopiedFile {
  int fd = -1;          // the new file, open for reading and writing; the caller closes it
  bool copied = false;  // false: the file system cannot copy this way; the file is empty
};

// Creates `to` (truncating a file of that name; a symbolic link there is not followed) holding
// the first `size` bytes of the open, readable file `from`: a clone sharing the disk blocks on
// macOS (APFS), a copy made in the kernel on Linux (which shares the blocks too on file systems
// that can). Where the file system can do neither, `to` is created empty, for the caller to write
// the bytes itself. A failure is the errno, as writing the file would have given.
std::expected<CopiedFile, int> copy_in_kernel(int from, const std::filesystem::path& to, std::size_t size);

}  // namespace qor
