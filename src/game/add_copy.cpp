#include "game/add_copy.hpp"

#include "game/dos_files.hpp"
#include "game/names.hpp"
#include "platform/file_set.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <vector>

namespace qor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOT_A_COPY = "Please pick the game's folder, or a .zip file of it.";
constexpr std::string_view NO_GAME_EXE_IN_FOLDER = "No GAME.EXE in that folder (or the folders inside it).";
constexpr std::string_view ADDED = "Your game files are in. Press Play!";

// The folder's entries in the order the file system gives them. Entries that cannot be read
// end the listing early rather than failing it: what was listed still counts.
std::expected<std::vector<fs::path>, std::string> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(error_text(ec));
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

std::string name_text(const fs::path& entry) { return to_utf8_lossy(entry.filename().native()); }

bool has_zip_extension(const fs::path& path) {
  const std::string extension = path.extension().native();
  return equals_ignoring_ascii_case(extension, ".zip");
}

// Keeps exactly the 29 table files and one DISK.1: the copy's own, or the default.
GameFileSet game_copy_files(GameFileSet files) {
  std::string disk_1(DEFAULT_DISK_1);
  if (auto found = files.find(std::string(DISK_1_NAME)); found != files.end()) {
    disk_1 = std::move(found->second);
  }
  GameFileSet kept;
  for (const auto& row : known_game_files()) {
    if (auto found = files.find(std::string(row.name)); found != files.end()) {
      kept.insert(std::move(*found));
    }
  }
  kept.emplace(DISK_1_NAME, std::move(disk_1));
  return kept;
}

std::expected<void, std::string> add_copy(LauncherState& state, const fs::path& path) {
  std::expected<GameFileSet, std::string> files;
  if (qor::is_directory(path)) {
    auto folder = find_game_folder(path, 3);
    if (!folder) return std::unexpected(std::string(NO_GAME_EXE_IN_FOLDER));
    files = read_game_folder(*folder);
  } else if (has_zip_extension(path)) {
    files = read_game_zip(path);
  } else {
    return std::unexpected(std::string(NOT_A_COPY));
  }
  if (!files) return std::unexpected(files.error());

  if (auto message = verification_message(verify_game_files(*files))) return std::unexpected(*message);

  const GameFileSet copy = game_copy_files(std::move(*files));
  // The pristine copy is replaced whole, in one swap, so that it is always one complete copy:
  // the one added before or this one.
  if (auto written = replace_folder(original_folder(state.data_dir), copy); !written) return written;
  if (auto written = write_file_set(game_folder(state.data_dir), copy); !written) return written;
  return write_dos_files(state, true);
}

}  // namespace

Outcome add_game_copy(LauncherState& state, const fs::path& path) {
  if (auto added = add_copy(state, path); !added) return std::unexpected(added.error());
  return std::string(ADDED);
}

std::optional<fs::path> find_game_folder(const fs::path& folder, int depth) {
  auto entries = list_folder(folder);
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) {
    if (equals_ignoring_ascii_case(name_text(entry), "GAME.EXE")) return folder;
  }
  if (depth <= 0) return std::nullopt;
  for (const auto& entry : *entries) {
    if (!qor::is_directory(entry)) continue;
    if (auto found = find_game_folder(entry, depth - 1)) return found;
  }
  return std::nullopt;
}

std::string too_big_file_message(std::string_view name) {
  return std::string(name) + " is too big to be a game file.";
}

std::expected<GameFileSet, std::string> read_game_folder(const fs::path& folder) {
  auto entries = list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  struct Wanted {
    std::string name;
    fs::path path;
  };
  // Sizes first, so that nothing is read from a copy that cannot fit.
  std::vector<Wanted> wanted;
  std::uintmax_t total = 0;
  for (const auto& entry : *entries) {
    std::string name = upper_case_full(name_text(entry));
    if (!is_known_name(name) || !qor::is_regular_file(entry)) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(entry, ec);
    if (!ec && size > MAX_GAME_FILE_BYTES) return std::unexpected(too_big_file_message(name));
    if (!ec) total += size;
    if (total > MAX_GAME_COPY_BYTES) return std::unexpected(std::string(TOO_BIG_COPY_MESSAGE));
    wanted.push_back({std::move(name), entry});
  }
  GameFileSet files;
  std::size_t read_total = 0;
  for (auto& [name, path] : wanted) {
    // The bound holds for a file that grew since its size was taken, or was swapped for another.
    auto content = read_file(path, MAX_GAME_FILE_BYTES);
    if (!content) return std::unexpected(content.error());
    read_total += content->size();
    if (read_total > MAX_GAME_COPY_BYTES) return std::unexpected(std::string(TOO_BIG_COPY_MESSAGE));
    files.insert_or_assign(std::move(name), std::move(*content));
  }
  return files;
}

std::expected<void, std::string> write_file_set(const fs::path& folder, const GameFileSet& files) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(path_text(folder) + ": " + error_text(ec));
  return replace_files(folder, files);
}

}  // namespace qor
