// Two paths trading places in one step.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace qor {

enum class Exchange {
  Swapped,      // each path now names what the other named
  Unsupported,  // this system or file system has no such call; nothing changed
};

// Swaps what `a` and `b` name (both must exist, in the same file system) with one call of the
// system, so no moment exists at which either path names nothing: renameat2 with
// RENAME_EXCHANGE on Linux, renamex_np with RENAME_SWAP on macOS. Any other failure leaves both
// as they were; its text is the system's.
std::expected<Exchange, std::string> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qor
