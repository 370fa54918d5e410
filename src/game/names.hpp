// Text rules for names and lines taken from the player's copy and the game's own files.
#pragma once
#include <string>
#include <string_view>

namespace qor {

// The text upper-cased with the full Unicode mapping of the root locale, so "ſky.dax" becomes
// "SKY.DAX" and "ß" becomes "SS". The input is UTF-8; invalid bytes become U+FFFD first.
std::string upper_case_full(std::string_view utf8);

// The text without Unicode white space at either end. Ill-formed bytes are not white space:
// trimming stops at them.
std::string_view trim_white_space(std::string_view utf8);

// True when both texts are equal once ASCII letters are folded to one case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace qor
