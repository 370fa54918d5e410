// The known file set of version 2.22 and the check of a copy against it.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct KnownGameFile {
  std::string_view name;                  // upper case, DOS 8.3
  std::span<const std::string_view> digests;  // accepted MD5 digests, lower-case hex
};

// Upper-case file name -> content; iteration in byte order of the names.
using GameFileSet = std::map<std::string, std::string>;

struct VerifyResult {
  std::vector<std::string> missing;    // table order
  std::vector<std::string> different;  // table order
};

// The table compiled into this build (29 rows in a release build).
std::span<const KnownGameFile> known_game_files();

std::string md5_hex(std::string_view bytes);
bool is_known_name(std::string_view name);
VerifyResult verify_game_files(const GameFileSet& files);
std::optional<std::string> verification_message(const VerifyResult& result);
bool pristine_copy_is_complete(const std::filesystem::path& data_dir);

}  // namespace qor
