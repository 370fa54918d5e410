#include "game/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace qor {

namespace {

// The code points first, first + step, ... last map to themselves plus delta.
struct UpperRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  char32_t step;
};

struct UpperSpecial {
  char32_t code_point;
  std::array<char32_t, 3> upper;  // unused places are 0
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "game/unicode_tables.inc"

static_assert(std::ranges::is_sorted(UPPER_RUNS, {}, &UpperRun::first));
static_assert(std::ranges::is_sorted(UPPER_SPECIALS, {}, &UpperSpecial::code_point));
static_assert(std::ranges::is_sorted(WHITE_SPACE, {}, &CodePointRange::first));

}  // namespace

std::string_view unicode_table_version() { return UNICODE_TABLE_VERSION; }

UpperCase upper_case_of(char32_t c) {
  UpperCase out;
  auto special = std::ranges::lower_bound(UPPER_SPECIALS, c, {}, &UpperSpecial::code_point);
  if (special != std::end(UPPER_SPECIALS) && special->code_point == c) {
    for (char32_t u : special->upper) {
      if (u != 0) out.code_points[out.size++] = u;
    }
    return out;
  }
  out.code_points[0] = c;
  out.size = 1;
  // The last run starting at or before c.
  auto run = std::ranges::upper_bound(UPPER_RUNS, c, {}, &UpperRun::first);
  if (run == std::begin(UPPER_RUNS)) return out;
  --run;
  if (c <= run->last && (c - run->first) % run->step == 0) {
    out.code_points[0] = static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
  }
  return out;
}

bool is_white_space(char32_t c) {
  auto range = std::ranges::upper_bound(WHITE_SPACE, c, {}, &CodePointRange::first);
  return range != std::begin(WHITE_SPACE) && c <= std::prev(range)->last;
}

}  // namespace qor
