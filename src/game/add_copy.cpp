#include "game/add_copy.hpp"

#include "core/data_layout.hpp"
#include "game/dos_files.hpp"
#include "game/game_zip.hpp"
#include "game/names.hpp"
#include "platform/file_set.hpp"
#include "platform/files.hpp"
#include "platform/flush.hpp"
#include "platform/parallel.hpp"
#include "platform/text.hpp"

#include <cerrno>
#include <new>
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

std::expected<void, std::string> add_copy(const fs::path& data_dir, Settings& settings, const FoundEmulator& emulator,
                                          const fs::path& path) {
  std::expected<GameCopy, std::string> copy;
  if (qor::is_directory(path)) {
    auto folder = find_game_folder(path, 3);
    if (!folder) return std::unexpected(std::string(NO_GAME_EXE_IN_FOLDER));
    copy = read_game_folder_copy(*folder);
  } else if (has_zip_extension(path)) {
    copy = read_game_zip_copy(path);
  } else {
    return std::unexpected(std::string(NOT_A_COPY));
  }
  if (!copy) return std::unexpected(copy.error());

  if (auto message = verification_message(verify_game_files(copy->files))) return std::unexpected(*message);

  if (auto written = write_game_copy(data_dir, game_copy_files(copy->files)); !written) return written;
  return write_dos_files(data_dir, settings, emulator, true);
}

}  // namespace

Outcome add_game_copy(const fs::path& data_dir, Settings& settings, const FoundEmulator& emulator,
                      const fs::path& path) {
  if (auto added = add_copy(data_dir, settings, emulator, path); !added) return std::unexpected(added.error());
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

std::expected<GameFileSet, std::string> read_game_folder(const fs::path& folder) {
  auto copy = read_game_folder_copy(folder);
  if (!copy) return std::unexpected(copy.error());
  return file_set_of(*copy);
}

std::expected<GameCopy, std::string> read_game_folder_copy(const fs::path& folder) {
  auto entries = list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  struct Wanted {
    std::string name;
    fs::path path;
    std::size_t size;    // as listed
    std::size_t at = 0;  // where its bytes go in the block
    std::expected<std::optional<std::size_t>, std::string> read = std::nullopt;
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
    wanted.push_back(
        {std::move(name), entry, ec ? 0 : static_cast<std::size_t>(size), static_cast<std::size_t>(total)});
    if (!ec) total += size;
    if (total > MAX_GAME_COPY_BYTES) return std::unexpected(std::string(TOO_BIG_COPY_MESSAGE));
  }
  // The files go side by side into one block, each into the room its listed size asks for, on
  // every core at once.
  GameCopy copy;
  try {
    if (total > 0) copy.block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    return std::unexpected(errno_text(ENOMEM));
  }
  share_out(wanted.size(), static_cast<std::size_t>(total), [&](std::size_t i, std::size_t) {
    Wanted& file = wanted[i];
    file.read = read_file_into(file.path, {copy.block.get() + file.at, file.size});
  });
  // Then, in the folder's order, what one file after another would have found: the first
  // failure, or the limit of the whole copy. A file that grew since it was listed is read on
  // its own, within the same bounds.
  std::size_t read_total = 0;
  for (auto& file : wanted) {
    if (!file.read) return std::unexpected(file.read.error());
    std::string_view bytes;
    if (*file.read) {
      bytes = {copy.block.get() + file.at, **file.read};
    } else {
      auto content = read_file(file.path, MAX_GAME_FILE_BYTES);
      if (!content) return std::unexpected(content.error());
      bytes = copy.owned.insert_or_assign(file.name, std::move(*content)).first->second;
    }
    read_total += bytes.size();
    if (read_total > MAX_GAME_COPY_BYTES) return std::unexpected(std::string(TOO_BIG_COPY_MESSAGE));
    copy.files.insert_or_assign(std::move(file.name), bytes);
  }
  return copy;
}

GameFileViews game_copy_files(const GameFileViews& files) {
  std::string_view disk_1 = DEFAULT_DISK_1;
  if (auto found = files.find(std::string(DISK_1_NAME)); found != files.end()) disk_1 = found->second;
  GameFileViews kept;
  for (const auto& row : known_game_files()) {
    if (auto found = files.find(std::string(row.name)); found != files.end()) kept.insert(*found);
  }
  kept.emplace(DISK_1_NAME, disk_1);
  return kept;
}

// Writes the copy twice: the pristine copy, replaced whole in one swap so that it is always one
// complete copy (the one added before or this one), and the game folder's files, made by the
// system from the pristine copy's just written. Both sets are flushed to the disk together, then
// put in place in that order: the game folder never holds a newer copy than the pristine one,
// and a pristine copy written whole goes in even when the game folder then fails.
std::expected<void, std::string> write_game_copy(const fs::path& data_dir, const GameFileViews& copy) {
  auto original = StagedSet::for_folder(original_folder(data_dir), copy);
  if (!original) return std::unexpected(original.error());
  const fs::path game = game_folder(data_dir);
  auto staged_game = [&]() -> std::expected<StagedSet, std::string> {
    // Made with its name on the disk: the drive folder holding it is flushed.
    if (const auto ec = make_folders_on_disk(game)) return std::unexpected(path_text(game) + ": " + error_text(ec));
    return StagedSet::for_files(game, copy, &*original);
  }();
  if (!staged_game) {
    StagedSet* alone[] = {&*original};
    if (auto flushed = StagedSet::flush(alone).front(); !flushed) return flushed;
    if (auto placed = original->put_in_place(); !placed) return placed;
    return std::unexpected(staged_game.error());
  }
  StagedSet* both[] = {&*original, &*staged_game};
  auto flushed = StagedSet::flush(both);
  if (!flushed[0]) return flushed[0];
  if (auto placed = original->put_in_place(); !placed) return placed;
  if (!flushed[1]) return flushed[1];
  return staged_game->put_in_place();
}

std::expected<void, std::string> write_file_set(const fs::path& folder, const GameFileSet& files) {
  if (const auto ec = make_folders_on_disk(folder)) return std::unexpected(path_text(folder) + ": " + error_text(ec));
  return replace_files(folder, files);
}

}  // namespace qor
