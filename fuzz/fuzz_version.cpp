// parse_version and is_newer: never crash; the ordering is irreflexive and agrees with itself.
#include "core/version.hpp"
#include "driver.hpp"

#include <string>
#include <string_view>

void fuzz_one(std::string_view input) {
  using namespace qor;
  // One input holds two version texts, split at the first line feed.
  auto split = input.find('\n');
  std::string_view a = input.substr(0, split);
  std::string_view b = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  auto parsed = parse_version(a);
  if (parsed) {
    FUZZ_CHECK(!parsed->empty());
    FUZZ_CHECK(!is_newer(a, a));
    FUZZ_CHECK(is_newer(a, ""));
    // Trailing zeros never matter; the tag after "-" never matters.
    std::string padded(version_part(a));
    padded += ".0";
    FUZZ_CHECK(!is_newer(padded, a) && !is_newer(a, padded));
    std::string tagged = padded + "-tag";
    FUZZ_CHECK(!is_newer(tagged, a) && !is_newer(a, tagged));
  } else {
    FUZZ_CHECK(!is_newer(a, b));
  }
  FUZZ_CHECK(!(is_newer(a, b) && is_newer(b, a)));
}
