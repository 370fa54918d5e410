// Two paths trading places in one step, so that a folder is replaced whole or not at all.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace qor {

// Swaps what the two paths name (files or folders, both must exist, on one file system): after
// it, `a` names what `b` named and the other way round. Done in one step by the system where the
// file system allows it; where it does not, by three renames: `b` to `aside` (by default a
// temporary name beside `b`, which start-up puts back), `a` to `b`, `aside` to `a`, undone again
// if one of them fails. A crash between the first two leaves `b` missing and its old content
// whole under `aside`. The failure text is the system's error text alone.
std::expected<void, std::string> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                                                const std::filesystem::path& aside = {});

// The system's one-step swap alone: 0, or the errno it failed with. Each platform has its file.
int exchange_in_one_step(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the errno of exchange_in_one_step means the system or file system lacks the swap,
// rather than that the swap itself went wrong.
bool one_step_exchange_unsupported(int err);

}  // namespace qor
