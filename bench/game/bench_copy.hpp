// The benchmarks' game copy: the 29 known names and DISK.1, each file of a chosen size filled
// with bytes that pack like real game data (deflate takes them to about half), so unpacking a
// .zip of it does real work. Deterministic: a name and a size always give the same bytes, so the
// known-file table that accepts a copy can be made at build time.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor::bench {

// The copy sizes the add-copy comparison runs at, in bytes of the whole copy: about the real
// game's 6 MB, ten times it and a third of a gigabyte's worth.
inline constexpr std::size_t COPY_SIZES[] = {6'000'000, 60'000'000, 200'000'000};

// The 29 table names in table order, then "DISK.1".
const std::vector<std::string>& copy_names();

// One file of a copy whose 29 table files add up to about `copy_size` bytes.
std::string copy_file(std::string_view name, std::size_t copy_size);

// Writes the copy into `folder` (made with its parents). False when a file cannot be written.
bool write_copy(const std::filesystem::path& folder, std::size_t copy_size);

// A known-file table (NAME DIGEST ... lines) accepting the copy at every size of COPY_SIZES.
std::string copy_table_text();

}  // namespace qor::bench
