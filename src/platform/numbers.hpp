// The few number texts the launcher reads and writes itself: digests as hexadecimal, and the
// plain decimal counts of version numbers and manifest sizes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qor {

// The bytes as lower-case hexadecimal, two digits each, as digests are written and compared.
std::string hex_text(std::span<const unsigned char> bytes);

// A decimal number of ASCII digits with at most one leading '+': std::from_chars, which takes no
// sign, after that '+'. Empty text, any other character and a value past 2^64 - 1 give nothing,
// so a huge number never wraps round to a small one.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

}  // namespace qor
