#include "game/game_zip.hpp"

#include "game/names.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace qor {

namespace {

constexpr std::string_view GAME_EXE = "GAME.EXE";

struct ArchiveCloser {
  // Read-only: discarding frees everything and writes nothing back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string open_error_text(int code) {
  // The file itself is open already, so "No such file" can only be the reader's word for a
  // central directory that points at something that is not there (a size of 0xFFFFFFFF without
  // the zip64 record that should hold the real one): an archive at odds with itself.
  if (code == ZIP_ER_NOENT) code = ZIP_ER_INCONS;
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string unpack_failure(std::string_view name, std::string_view error) {
  return "Can't unpack " + std::string(name) + " from that zip (" + std::string(error) +
         "). Old zips sometimes use a packing method we can't read: unzip it yourself and pick the folder "
         "instead.";
}

std::string_view last_component(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::expected<Archive, std::string> open_archive(const std::filesystem::path& path) {
  // Non-blocking so that a FIFO with a .zip name cannot hold the window.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // Only a regular file is an archive: a device such as /dev/zero reads without end.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string why = S_ISREG(st.st_mode) ? errno_text(errno) : std::string(NOT_A_REGULAR_FILE);
    ::close(fd);
    return std::unexpected("Can't read that zip: " + why);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);  // zip_fdopen takes the descriptor only when it succeeds
    return std::unexpected("Can't read that zip: " + open_error_text(code));
  }
  return Archive(archive);
}

// Reads the entry to its end: libzip checks the CRC only once the last byte has been read.
std::expected<std::string, std::string> read_entry(zip_t* archive, zip_uint64_t index, std::string_view name,
                                                   std::size_t& total_read) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::size_t expected_size = 0;
  if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
    if (stat.size > MAX_GAME_FILE_BYTES) return std::unexpected(too_big_file_message(name));
    expected_size = static_cast<std::size_t>(stat.size);
  }

  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) {
    // A packing method the reader lacks is the case the unpack text is written for; the other
    // failures to open (encrypted, a damaged header) are the reader's own words.
    const std::string why = zip_strerror(archive);
    if (zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_COMPNOTSUPP)
      return std::unexpected(unpack_failure(name, why));
    return std::unexpected(why);
  }

  std::string content;
  // The declared size is read straight into place; whatever comes after it (the end, or data
  // beyond what was declared) goes through the small buffer.
  std::size_t filled = 0;
  bool ended = false;
  content.resize_and_overwrite(expected_size, [&](char* data, std::size_t size) {
    while (filled < size) {
      zip_int64_t n = zip_fread(entry.get(), data + filled, size - filled);
      if (n <= 0) {
        ended = n == 0;
        break;
      }
      filled += static_cast<std::size_t>(n);
    }
    return filled;
  });
  total_read += filled;
  if (filled < expected_size && !ended) {
    return std::unexpected(unpack_failure(name, zip_file_strerror(entry.get())));
  }
  if (total_read > MAX_GAME_COPY_BYTES) return std::unexpected(std::string(TOO_BIG_COPY_MESSAGE));
  char buffer[65536];
  while (!ended) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) return std::unexpected(unpack_failure(name, zip_file_strerror(entry.get())));
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    total_read += static_cast<std::size_t>(n);
    // The declared size can lie, so the limits hold for what actually comes out.
    if (content.size() > MAX_GAME_FILE_BYTES) return std::unexpected(too_big_file_message(name));
    if (total_read > MAX_GAME_COPY_BYTES) return std::unexpected(std::string(TOO_BIG_COPY_MESSAGE));
  }
  return content;
}

// An entry to take from the archive: its index and its upper-cased name beside GAME.EXE.
struct Wanted {
  zip_uint64_t index;
  std::string name;
};

// Entry by entry through the archive reader, which names every fault of an entry in its own
// words; every limit holds against what actually comes out, not what the archive declares.
std::expected<GameCopy, std::string> read_entries(zip_t* za, const std::vector<Wanted>& wanted) {
  GameCopy copy;
  std::size_t total_read = 0;
  for (const auto& [index, name] : wanted) {
    auto content = read_entry(za, index, name, total_read);
    if (!content) return std::unexpected(content.error());
    copy.owned.insert_or_assign(name, std::move(*content));
  }
  for (const auto& [name, content] : copy.owned) copy.files.emplace_hint(copy.files.end(), name, content);
  return copy;
}

}  // namespace

std::expected<GameFileSet, std::string> read_game_zip(const std::filesystem::path& path) {
  auto copy = read_game_zip_copy(path);
  if (!copy) return std::unexpected(copy.error());
  return file_set_of(*copy);
}

std::expected<GameCopy, std::string> read_game_zip_copy(const std::filesystem::path& path) {
  auto archive = open_archive(path);
  if (!archive) return std::unexpected(archive.error());
  zip_t* za = archive->get();

  const zip_int64_t count = zip_get_num_entries(za, 0);
  std::vector<std::string> names;
  names.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    // Archivers on DOS and Windows write "\" between folders; from here on both are "/".
    std::string& kept = names.emplace_back(name != nullptr ? name : "");
    std::ranges::replace(kept, '\\', '/');
  }

  const std::string* chosen = nullptr;
  for (const auto& name : names) {
    if (!equals_ignoring_ascii_case(last_component(name), GAME_EXE)) continue;
    if (chosen == nullptr || name.size() < chosen->size()) chosen = &name;
  }
  if (chosen == nullptr) return std::unexpected(std::string("No GAME.EXE in that zip."));
  const std::string prefix = chosen->substr(0, chosen->size() - GAME_EXE.size());

  // By index rather than by name, so that of two entries with the same name the later one is the
  // one read and kept, as for any other repeated name.
  std::vector<Wanted> wanted;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    if (!name.starts_with(prefix)) continue;
    std::string rest = upper_case_full(name.substr(prefix.size()));
    if (rest.find('/') != std::string::npos || !is_known_name(rest)) continue;
    wanted.push_back({static_cast<zip_uint64_t>(i), std::move(rest)});
  }
  return read_entries(za, wanted);
}

}  // namespace qor
