// UTF-8 checks and the lossy decoding the launcher uses for paths and the game's own text files.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qor {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

// A path as text for the player: its native bytes decoded lossily.
std::string path_text(const std::filesystem::path& path);

}  // namespace qor
