#include "game/add_copy.hpp"

#include "game/names.hpp"
#include "platform/files.hpp"
#include "platform/parallel.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <optional>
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
  struct stat st {};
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
  if (!entry) return std::unexpected(std::string(zip_strerror(archive)));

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

// The careful way, entry by entry through the archive reader, which names every fault of an
// entry in its own words and holds every limit against what actually comes out.
std::expected<GameCopy, std::string> read_entry_by_entry(zip_t* za, const std::vector<Wanted>& wanted) {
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

struct Unpacking {
  Wanted entry;
  std::size_t size;     // declared unpacked size
  std::size_t packed;   // declared packed size
  std::uint32_t crc;    // declared CRC-32
  bool deflated;        // else stored
  char* out = nullptr;  // where its bytes go
};

// Deflate never grows data by more than a few bytes in each 64 KiB block; anything packed larger
// than this is no plain entry.
std::size_t most_packed(std::size_t size) { return size + size / 1024 + 1024; }

// Reads an entry's packed bytes, exactly as many as declared, into `into`. False for anything else.
bool read_packed(zip_t* za, const Unpacking& job, char* into) {
  Entry raw(zip_fopen_index(za, job.entry.index, ZIP_FL_COMPRESSED));
  if (!raw) return false;
  std::size_t filled = 0;
  while (filled < job.packed) {
    const zip_int64_t n = zip_fread(raw.get(), into + filled, job.packed - filled);
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  char more;
  return zip_fread(raw.get(), &more, 1) == 0;
}

// The quick way, for archives whose wanted entries are all plain (stored or deflated, not
// encrypted, declared sizes within the limits): the entries are unpacked on every core into one
// block, each checked against its declared size and CRC. The archive reader serves one thread
// at a time, and only for the packed bytes, which each thread keeps in a buffer of its own
// (fresh memory costs more than reading into memory already in use). Nothing: some entry is not
// plain or not as declared, and the careful way is to tell why.
std::optional<GameCopy> read_all_at_once(zip_t* za, const std::vector<Wanted>& wanted) {
  std::vector<Unpacking> jobs;
  std::size_t total = 0;
  for (const auto& entry : wanted) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, entry.index, 0, &st) != 0) return std::nullopt;
    constexpr zip_uint64_t NEEDED =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & NEEDED) != NEEDED || st.encryption_method != ZIP_EM_NONE) return std::nullopt;
    const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
    if (!deflated && st.comp_method != ZIP_CM_STORE) return std::nullopt;
    if (st.size > MAX_GAME_FILE_BYTES || st.comp_size > most_packed(st.size)) return std::nullopt;
    if (!deflated && st.comp_size != st.size) return std::nullopt;
    total += st.size;
    if (total > MAX_GAME_COPY_BYTES) return std::nullopt;
    jobs.push_back({entry, static_cast<std::size_t>(st.size), static_cast<std::size_t>(st.comp_size), st.crc,
                    deflated});
  }

  GameCopy copy;
  auto block = LargeBlock::reserve(total);
  if (!block) return std::nullopt;
  copy.block = std::move(*block);
  std::size_t out_at = 0;
  for (auto& job : jobs) {
    job.out = copy.block.data() + out_at;
    out_at += job.size;
  }

  // Each core takes the next entry left; inflating is most of the work. A thread keeps its
  // inflater and its buffer for packed bytes from one entry to the next.
  struct Worker {
    libdeflate_decompressor* inflater = nullptr;
    std::string packed;
  };
  std::array<Worker, MOST_WORKERS> workers;
  std::atomic<bool> failed{false};
  std::mutex reader;
  share_out(jobs.size(), total, [&](std::size_t i, std::size_t w) {
    if (failed) return;
    const Unpacking& job = jobs[i];
    Worker& worker = workers[w];
    if (worker.inflater == nullptr) worker.inflater = libdeflate_alloc_decompressor();
    char* into = job.out;  // a stored entry's packed bytes are its bytes: straight into place
    try {
      if (job.deflated) {
        if (worker.packed.size() < job.packed) worker.packed.resize(job.packed);
        into = worker.packed.data();
      }
    } catch (const std::exception&) {
      failed = true;  // no memory for the packed bytes
      return;
    }
    bool read = false;
    {
      std::lock_guard lock(reader);
      read = read_packed(za, job, into);
    }
    // Without a place for the actual length, anything but exactly the declared size fails.
    if (!read || worker.inflater == nullptr ||
        (job.deflated && libdeflate_deflate_decompress(worker.inflater, into, job.packed, job.out, job.size,
                                                       nullptr) != LIBDEFLATE_SUCCESS) ||
        libdeflate_crc32(0, job.out, job.size) != job.crc) {
      failed = true;
    }
  });
  for (auto& worker : workers) {
    if (worker.inflater != nullptr) libdeflate_free_decompressor(worker.inflater);
  }
  if (failed) return std::nullopt;

  for (const auto& job : jobs) copy.files.insert_or_assign(job.entry.name, std::string_view(job.out, job.size));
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
    names.emplace_back(name != nullptr ? name : "");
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
  if (auto quick = read_all_at_once(za, wanted)) return std::move(*quick);
  return read_entry_by_entry(za, wanted);
}

}  // namespace qor
