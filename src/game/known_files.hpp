// The known game file table, which the build chooses (QOR_KNOWN_FILES; a test build links its
// own), and the check of a copy against it.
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

// The thirtieth file a copy may hold: taken along when present, never checked.
inline constexpr std::string_view DISK_1_NAME = "DISK.1";

// Upper-case file name -> content; iteration in byte order of the names.
using GameFileSet = std::map<std::string, std::string>;
// The same with the content held elsewhere (a copy read into one block of memory).
using GameFileViews = std::map<std::string, std::string_view>;

struct VerifyResult {
  std::vector<std::string> missing;    // table order
  std::vector<std::string> different;  // table order
};

// The table compiled into this build (29 rows in a release build). It is defined by the table
// library the executable links (qor_known_files, or a test table), not by qor_game itself.
std::span<const KnownGameFile> known_game_files();

// MD5 of the whole buffer as 32 lower-case hexadecimal characters.
std::string md5_hex(std::string_view bytes);
// md5_hex of each buffer, in the same order, worked out on as many cores as help.
std::vector<std::string> md5_hex_each(std::span<const std::string_view> buffers);
// True for "DISK.1" and the table's names, compared byte for byte: upper-case names first.
bool is_known_name(std::string_view name);
// Each table row missing from the set or with a digest the row does not accept.
VerifyResult verify_game_files(const GameFileSet& files);
VerifyResult verify_game_files(const GameFileViews& files);
// What the player is told about a copy that failed its check; nothing for a good copy.
std::optional<std::string> verification_message(const VerifyResult& result);
// True when "original" in the data folder holds a regular file under every table name.
bool pristine_copy_is_complete(const std::filesystem::path& data_dir);

}  // namespace qor
