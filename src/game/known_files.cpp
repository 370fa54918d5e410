#include "game/known_files.hpp"

#include "core/launcher_state.hpp"
#include "platform/files.hpp"
#include "platform/numbers.hpp"

#include <algorithm>
#include <openssl/evp.h>

namespace qor {

namespace {

constexpr std::string_view GAME_EXE = "GAME.EXE";

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // MD5 is always available in the default provider; a failure here would mean a broken
  // libcrypto, and an empty digest then matches no table row, so nothing is accepted.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  return hex_text(std::span(digest, length));
}

bool is_known_name(std::string_view name) {
  if (name == DISK_1_NAME) return true;
  const auto table = known_game_files();
  return std::any_of(table.begin(), table.end(), [&](const KnownGameFile& row) { return row.name == name; });
}

VerifyResult verify_game_files(const GameFileSet& files) {
  VerifyResult result;
  for (const auto& row : known_game_files()) {
    auto found = files.find(std::string(row.name));
    if (found == files.end()) {
      result.missing.emplace_back(row.name);
      continue;
    }
    const std::string digest = md5_hex(found->second);
    if (std::find(row.digests.begin(), row.digests.end(), digest) == row.digests.end()) {
      result.different.emplace_back(row.name);
    }
  }
  return result;
}

std::optional<std::string> verification_message(const VerifyResult& result) {
  if (std::find(result.different.begin(), result.different.end(), GAME_EXE) != result.different.end()) {
    return std::string(
        "This GAME.EXE isn't version 2.22. Duskhollow Varnholt needs On Line Skarnel 2.22 (GAME.EXE of 439,000 "
        "bytes).");
  }
  if (result.missing.empty() && result.different.empty()) return std::nullopt;
  std::string message = "This copy isn't complete 2.22 game files.";
  if (!result.missing.empty()) message += "\nMissing: " + join(result.missing);
  if (!result.different.empty()) {
    message += "\nDifferent from 2.22 (damaged or another version): " + join(result.different);
  }
  return message;
}

bool pristine_copy_is_complete(const std::filesystem::path& data_dir) {
  const auto original = original_folder(data_dir);
  for (const auto& row : known_game_files()) {
    if (!qor::is_regular_file(original / row.name)) return false;
  }
  return true;
}

}  // namespace qor
