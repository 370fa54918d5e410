#include "platform/numbers.hpp"

#include <charconv>
#include <system_error>

namespace qor {

std::string hex_text(std::span<const unsigned char> bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  // from_chars takes no sign at all; the one '+' that version and size texts may carry is ours.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace qor
