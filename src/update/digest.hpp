// The fingerprint a signed manifest gives each file: its size and its SHA-256.
#pragma once
#include "core/update_types.hpp"

#include <string>
#include <string_view>

namespace qor {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Whether the bytes are the file the entry describes: exactly its size, and its SHA-256.
bool matches_entry(std::string_view bytes, const ManifestEntry& entry);

}  // namespace qor
