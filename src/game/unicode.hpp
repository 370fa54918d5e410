// The few Unicode character properties the launcher needs, from tables generated out of the
// Unicode Character Database (unicode_tables_gen.py), so the app carries no Unicode library.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace qor {

// The Unicode version of the tables, such as "15.0.0".
std::string_view unicode_table_version();

// A code point upper-cased: one to three code points.
struct UpperCase {
  std::array<char32_t, 3> code_points{};
  std::size_t size = 0;
};

// The full upper-case mapping of the root locale: the simple mapping, or SpecialCasing's
// unconditional entry where there is one (U+00DF to "SS", U+FB01 to "FI"). The root locale's
// upper-casing looks at no context, so each code point is mapped alone. A code point without a
// mapping maps to itself.
UpperCase upper_case_of(char32_t c);

// True for the code points with the White_Space property.
bool is_white_space(char32_t c);

}  // namespace qor
