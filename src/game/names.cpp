#include "game/names.hpp"

#include "game/unicode.hpp"
#include "platform/text.hpp"

#include <cstdint>

namespace qor {

namespace {

// The number of bytes of the UTF-8 sequence a lead byte starts (1 for stray continuation bytes).
std::size_t sequence_length(char lead) {
  auto b = static_cast<std::uint8_t>(lead);
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// The code point of a well-formed sequence.
char32_t decode(std::string_view sequence) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(sequence[k])); };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

void append_utf8(std::string& out, char32_t c) {
  auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// True when the bytes, one lead byte and what follows it, are a white space character.
bool is_white_space_sequence(std::string_view sequence) {
  return !sequence.empty() && is_valid_utf8(sequence) && is_white_space(decode(sequence));
}

}  // namespace

std::string upper_case_full(std::string_view utf8) {
  bool plain_ascii = true;
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      plain_ascii = false;
      break;
    }
  }
  std::string out;
  if (plain_ascii) {
    // The common case: DOS names are ASCII, and ASCII upper-cases to itself in every mapping.
    out.assign(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  std::string valid = to_utf8_lossy(utf8);
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t length = sequence_length(valid[i]);
    UpperCase upper = upper_case_of(decode(std::string_view(valid).substr(i, length)));
    for (std::size_t k = 0; k < upper.size; ++k) append_utf8(out, upper.code_points[k]);
    i += length;
  }
  return out;
}

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::string_view sequence = utf8.substr(start, sequence_length(utf8[start]));
    if (!is_white_space_sequence(sequence)) break;
    start += sequence.size();
  }
  std::size_t end = utf8.size();
  while (end > start) {
    // The last character begins at the last byte that is not a continuation byte.
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<std::uint8_t>(utf8[lead]) & 0xC0) == 0x80) --lead;
    if (!is_white_space_sequence(utf8.substr(lead, end - lead))) break;
    end = lead;
  }
  return utf8.substr(start, end - start);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qor
