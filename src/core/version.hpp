// Version texts: "1.5.0-0fd5254" compares by its numbers before the first "-".
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qor {

// The dot-separated numbers of the version part, or nothing when the text is unparsable.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// True when candidate `a` is a newer version than reference `b`. An unparsable candidate is
// never newer; any parsable candidate is newer than an unparsable reference.
bool is_newer(std::string_view a, std::string_view b);

// The version part of a text: everything before its first "-".
std::string_view version_part(std::string_view text);

}  // namespace qor
