// The launcher's own Unicode tables held equal to ICU's, the reference implementation of the
// standard: the full upper-case mapping of the root locale for every code point and for strings
// mixing them, and the White_Space property behind trimming. Only this test links ICU; it uses
// ICU's C interface, which links under libc++ as well as under libstdc++.
#include "game/names.hpp"
#include "game/unicode.hpp"
#include "platform/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qor {
namespace {

std::string utf8_of(char32_t c) {
  char bytes[4];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes, length, 4, static_cast<UChar32>(c), error);
  EXPECT_FALSE(error);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// The code points of a text, as "U+0053 U+0053"; ill-formed bytes as "<FF>".
std::string described(std::string_view utf8) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  char piece[16];
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      std::snprintf(piece, sizeof piece, "<%02X>", bytes[start]);
      i = start + 1;
    } else {
      std::snprintf(piece, sizeof piece, "U+%04X", static_cast<unsigned>(c));
    }
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out.empty() ? "nothing" : out;
}

// ICU's full upper-casing of the root locale, of the text with ill-formed bytes replaced first.
std::string icu_upper(std::string_view text) {
  std::string valid = to_utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> utf16(valid.size() + 1);
  int32_t utf16_length = 0;
  u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  // Upper-casing grows a text at most threefold (SpecialCasing's longest entries).
  std::vector<UChar> upper(static_cast<std::size_t>(utf16_length) * 3 + 1);
  int32_t upper_length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), utf16.data(), utf16_length,
                                      "root", &status);
  std::string out(static_cast<std::size_t>(upper_length) * 3, '\0');
  int32_t out_length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(), upper_length, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status) << " for " << described(text);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

// Trimming as ICU reads UTF-8: ill-formed bytes end it.
std::string_view icu_trim(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_scalar_value(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

TEST(UnicodeTables, AreOfTheUnicodeVersionIcuImplements) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  char icu_version[32];
  std::snprintf(icu_version, sizeof icu_version, "%d.%d.%d", version[0], version[1], version[2]);
  EXPECT_EQ(unicode_table_version(), std::string(icu_version))
      << "The launcher's tables are Unicode " << unicode_table_version() << ", the installed ICU " << U_ICU_VERSION
      << " implements Unicode " << icu_version
      << ": the comparisons with ICU below may differ for that reason alone. Make the tables from the "
         "unicode-data of ICU's Unicode version (src/game/unicode_tables_gen.py).";
}

TEST(UnicodeTables, UpperCaseEveryCodePointAloneAsIcuDoes) {
  int differences = 0;
  int multiple = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar_value(c)) continue;
    // Alone, and after an e with acute accent: a text of ASCII alone takes a shorter way.
    for (std::string text : {utf8_of(c), "\xC3\xA9" + utf8_of(c)}) {
      std::string ours = upper_case_full(text);
      std::string icu = icu_upper(text);
      if (ours != icu && ++differences <= 20) {
        ADD_FAILURE() << described(text) << " upper-cases to " << described(ours) << ", ICU gives " << described(icu);
      }
    }
    std::string upper = icu_upper(utf8_of(c));
    if (std::ranges::count_if(upper, [](char b) { return (static_cast<uint8_t>(b) & 0xC0) != 0x80; }) > 1) ++multiple;
  }
  EXPECT_EQ(differences, 0) << "texts upper-cased otherwise than by ICU (the first 20 above)";
  // Guards the comparison itself: ICU does map some code points to several.
  EXPECT_GT(multiple, 100);
}

TEST(UnicodeTables, UpperCaseStringsMixingCodePointsAsIcuDoes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"\xEF\xAC\x80\xEF\xAC\x81\xEF\xAC\x82\xEF\xAC\x83\xEF\xAC\x84\xEF\xAC\x85\xEF\xAC\x86",
       "FFFIFLFFIFFLSTST"},                                     // the Latin ligatures
      {"\xC5\x89", "\xCA\xBCN"},                                // U+0149 to U+02BC N
      {"\xE1\xBE\xB3\xCD\x85", "\xCE\x91\xCE\x99\xCE\x99"},     // alpha with ypogegrammeni, then one alone
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},  // final sigma
      {"\xC4\xB1i\xC4\xB0", "II\xC4\xB0"},                      // dotless and dotted i, no Turkish rule
      {"\xC3\xA9\xFF\xC3", "\xC3\x89\xEF\xBF\xBD\xEF\xBF\xBD"},  // ill-formed bytes after a letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upper_case_full(c.in), c.out) << described(c.in);
    EXPECT_EQ(icu_upper(c.in), c.out) << described(c.in);
  }

  // Random texts of code points from every plane, the ones that grow, ASCII and ill-formed bytes.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           ".",
                                           "\xC3\x9F",
                                           "\xEF\xAC\x83",
                                           "\xC5\x89",
                                           "\xC7\xB0",
                                           "\xCE\x90",
                                           "\xCD\x85",
                                           "\xE1\xBE\x80",
                                           "\xE1\xBE\xB3",
                                           "\xD5\xA5",
                                           "\xEF\xAC\x93",
                                           "\xCF\x82",
                                           "\xC5\xBF",
                                           "\xFF",
                                           "\xC3",
                                           "\xED\xA0\x80",
                                           "\x80",
                                           "\xF4\x90\x80\x80"};
  std::mt19937 random(20240229);
  std::uniform_int_distribution<std::size_t> piece_count(1, 12), piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::uint32_t> any_code_point(0, 0x10FFFF);
  std::uniform_int_distribution<int> kind(0, 2);
  int differences = 0;
  for (int n = 0; n < 50'000; ++n) {
    std::string text;
    for (std::size_t k = piece_count(random); k > 0; --k) {
      char32_t c = any_code_point(random);
      text += kind(random) == 0 && is_scalar_value(c) ? utf8_of(c) : pieces[piece(random)];
    }
    std::string ours = upper_case_full(text), icu = icu_upper(text);
    if (ours != icu && ++differences <= 20) {
      ADD_FAILURE() << described(text) << " upper-cases to " << described(ours) << ", ICU gives " << described(icu);
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(UnicodeTables, WhiteSpaceIsIcus) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    bool icu = u_isUWhiteSpace(static_cast<UChar32>(c));
    if (is_white_space(c) != icu && ++differences <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << (icu ? " is" : " is not")
                    << " white space to ICU";
    }
    if (is_scalar_value(c)) {
      std::string text = utf8_of(c);
      EXPECT_EQ(trim_white_space(text), icu_trim(text)) << described(text);
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(UnicodeTables, TrimStopsWhereIcuDoes) {
  // White space, its sequences cut short, other characters and ill-formed bytes, at both ends.
  const std::vector<std::string> pieces = {" ",
                                           "\t",
                                           "\r",
                                           "\xC2\xA0",
                                           "\xC2\x85",
                                           "\xE3\x80\x80",
                                           "\xE2\x80\xA8",
                                           "\xE1\x9A\x80",
                                           "\xE3\x80",
                                           "\x80",
                                           "\x80\x80",
                                           "\xC2",
                                           "\xFF",
                                           "\xED\xA0\x80",
                                           "\xE0\x80\xA0",
                                           "a",
                                           "\xC3\x9F",
                                           "\xF0\x9F\x98\x80",
                                           "\xF0\x9F\x98"};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> piece_count(0, 8), piece(0, pieces.size() - 1);
  int differences = 0;
  for (int n = 0; n < 100'000; ++n) {
    std::string text;
    for (std::size_t k = piece_count(random); k > 0; --k) text += pieces[piece(random)];
    std::string_view ours = trim_white_space(text), icu = icu_trim(text);
    // Both are parts of the same text: where they start matters as much as what they hold.
    if ((ours.data() != icu.data() || ours.size() != icu.size()) && ++differences <= 20) {
      ADD_FAILURE() << described(text) << " trims to " << described(ours) << ", ICU's reading to " << described(icu);
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace qor
