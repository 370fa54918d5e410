/*
 * Cuts a version text at its first "-", splits it into numbers and compares them left to right.
 */
#include "core/version.hpp"

#include "platform/numbers.hpp"

#include <algorithm>

namespace qor {

// Without a "-", find gives npos and substr keeps the whole text.
std::string_view version_part(std::string_view text) { return text.substr(0, text.find('-')); }

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  std::string_view rest = version_part(text);
  std::vector<std::uint64_t> numbers;
  while (true) {
    auto dot = rest.find('.');
    // For the last number dot is npos, so substr runs to the end.
    auto value = parse_decimal(rest.substr(0, dot));
    if (!value) return std::nullopt;
    numbers.push_back(*value);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return numbers;
}

bool is_newer(std::string_view a, std::string_view b) {
  auto pa = parse_version(a);
  if (!pa) return false;
  auto pb = parse_version(b);
  if (!pb) return true;
  std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    // A missing number counts as zero: 1.5 and 1.5.0 are equal, neither newer.
    std::uint64_t x = i < pa->size() ? (*pa)[i] : 0;
    std::uint64_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace qor
