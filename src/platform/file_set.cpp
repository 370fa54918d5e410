#include "platform/file_set.hpp"

#include "platform/exchange.hpp"
#include "platform/files.hpp"
#include "platform/flush.hpp"
#include "platform/kernel_copy.hpp"
#include "platform/open_files.hpp"
#include "platform/parallel.hpp"
#include "platform/temporary.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view STAGED_PURPOSE = "staged";

// How many of a set's files stay open from their writing to the flush. Two sets are staged side
// by side when a copy is added, so each keeps half of what one operation may hold; the rest are
// closed once written and opened again, a batch at a time, for the flush.
std::size_t files_kept_open() { return std::max<std::size_t>(1, open_files_at_once() / 2); }

std::string path_failure(const fs::path& path, std::string_view error) {
  return path_text(path) + ": " + std::string(error);
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Makes an empty folder under a temporary name, replacing what an earlier run may have left, and
// opens it for its flush: the descriptor, or the errno text.
std::expected<int, std::string> make_fresh_folder(const fs::path& path) {
  remove_quietly(path);
  if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(errno_text(errno));
  // The folder's name reaches the disk before anything goes into it: its files are flushed
  // later, and must never be on the disk inside a folder that is not.
  if (auto flushed = flush_folder(path.parent_path()); !flushed) {
    remove_quietly(path);
    return std::unexpected(flushed.error());
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const std::string why = errno_text(errno);
    remove_quietly(path);
    return std::unexpected(why);
  }
  return fd;
}

// Renames every file of a ready set into the folder, then drops the empty set. Used right after
// the set is made and again at start-up for a set a crash interrupted.
std::expected<void, std::string> put_ready_set_in_place(const fs::path& ready, const fs::path& folder) {
  for (const auto& file : entries_of(ready)) {
    const fs::path target = folder / file.filename();
    if (std::rename(file.c_str(), target.c_str()) != 0) {
      return std::unexpected(path_text(file.filename()) + ": " + errno_text(errno));
    }
  }
  (void)flush_folder(folder);
  std::error_code ec;
  fs::remove(ready, ec);
  return {};
}

FileViews views_of(const FileContents& files) {
  FileViews views;
  for (const auto& [name, content] : files) views.emplace_hint(views.end(), name, content);
  return views;
}

std::expected<void, std::string> flush_and_put_in_place(StagedSet& set) {
  StagedSet* sets[] = {&set};
  if (auto flushed = StagedSet::flush(sets).front(); !flushed) return flushed;
  return set.put_in_place();
}

}  // namespace

StagedSet::StagedSet(Kind kind, fs::path target, fs::path staged, std::string shown)
    : kind_(kind), target_(std::move(target)), staged_(std::move(staged)), shown_(std::move(shown)) {}

StagedSet::StagedSet(StagedSet&& other) noexcept
    : kind_(other.kind_),
      target_(std::move(other.target_)),
      staged_(std::move(other.staged_)),
      shown_(std::move(other.shown_)),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      files_(std::move(other.files_)),
      owned_(std::exchange(other.owned_, false)) {
  other.files_.clear();
}

StagedSet::~StagedSet() {
  for (const auto& [name, fd] : files_) {
    if (fd >= 0) ::close(fd);
  }
  if (folder_fd_ >= 0) ::close(folder_fd_);
  if (owned_ && !staged_.empty()) remove_quietly(staged_);
}

int StagedSet::descriptor_of(std::string_view name) const {
  for (const auto& [file, fd] : files_) {
    if (file == name) return fd;
  }
  return -1;
}

// One write call a file from memory, or a copy the system makes from the same bytes in the
// other set. The first descriptors stay open for the flush of the whole set, so those files are
// not opened twice; past what the open-file limit leaves room for, a file is closed once written.
// A large set is written on every core, each taking the next file left; a failure is told as
// the first file in name order that failed, as when they are written one after another.
std::expected<void, std::string> StagedSet::write_files(const FileViews& files, const StagedSet* same_bytes) {
  struct Job {
    const std::string& name;
    std::string_view bytes;
    int source;
    int fd = -1;
    std::string error;
  };
  std::vector<Job> jobs;
  jobs.reserve(files.size());
  std::size_t total = 0;
  for (const auto& [name, bytes] : files) {
    jobs.push_back({name, bytes, same_bytes != nullptr ? same_bytes->descriptor_of(name) : -1});
    total += bytes.size();
  }
  const std::size_t kept_open = files_kept_open();
  auto write_one = [&](Job& job, bool keep_open) {
    const fs::path path = staged_ / job.name;
    bool copied = false;
    if (job.source >= 0) {
      auto made = copy_in_kernel(job.source, path, job.bytes.size());
      if (!made) {
        job.error = errno_text(made.error());
        return;
      }
      job.fd = made->fd;
      copied = made->copied;
    } else {
      // O_NOFOLLOW: a link planted under the temporary name must not send the bytes elsewhere.
      // Open for reading too, so another set can be copied from it.
      job.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (job.fd < 0) {
        job.error = errno_text(errno);
        return;
      }
    }
    if (!copied) {
      if (auto written = write_all(job.fd, job.bytes); !written) {
        job.error = written.error();
        return;
      }
    }
    // The disk can be busy with this file while the others are written.
    start_flush(job.fd);
    if (keep_open) return;
    // Closing can be the first word of a full disk on some file systems.
    if (::close(std::exchange(job.fd, -1)) != 0) job.error = errno_text(errno);
  };
  // Every file is tried, so that which failure is told does not depend on which thread was first.
  share_out(jobs.size(), total, [&](std::size_t i, std::size_t) { write_one(jobs[i], i < kept_open); });

  files_.reserve(jobs.size());
  for (const auto& job : jobs) files_.emplace_back(job.name, job.fd);
  for (const auto& job : jobs) {
    if (!job.error.empty()) return std::unexpected(job.name + ": " + job.error);
  }
  return {};
}

std::expected<StagedSet, std::string> StagedSet::for_folder(const fs::path& folder, const FileViews& files,
                                                            const StagedSet* same_bytes) {
  const fs::path parent = folder.parent_path();
  if (!parent.empty()) {
    if (const auto ec = make_folders_on_disk(parent)) return std::unexpected(path_failure(folder, error_text(ec)));
  }
  StagedSet set(Kind::Folder, folder, temporary_path(folder, STAGED_PURPOSE), path_text(folder));
  auto made = make_fresh_folder(set.staged_);
  if (!made) {
    set.owned_ = false;  // what stands under the name is not this set's
    return std::unexpected(path_failure(folder, made.error()));
  }
  set.folder_fd_ = *made;
  if (auto written = set.write_files(files, same_bytes); !written) return std::unexpected(written.error());
  return set;
}

std::expected<StagedSet, std::string> StagedSet::for_files(const fs::path& folder, const FileViews& files,
                                                           const StagedSet* same_bytes) {
  if (files.empty()) {
    StagedSet nothing(Kind::Files, folder, {}, {});
    nothing.owned_ = false;
    return nothing;
  }
  // A folder standing where a file goes would stop the renames half-way: refuse before anything.
  for (const auto& [name, content] : files) {
    struct stat st{};
    if (::lstat((folder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return std::unexpected(name + ": " + errno_text(EISDIR));
    }
  }
  // A failure of the set as a whole is told as one of its first file, the form the player sees
  // for every file of the set.
  const std::string& first = files.begin()->first;
  StagedSet set(Kind::Files, folder, temporary_path(folder / "files", STAGED_PURPOSE), first);
  auto made = make_fresh_folder(set.staged_);
  if (!made) {
    set.owned_ = false;
    return std::unexpected(first + ": " + made.error());
  }
  set.folder_fd_ = *made;
  if (auto written = set.write_files(files, same_bytes); !written) return std::unexpected(written.error());
  return set;
}

std::vector<std::expected<void, std::string>> StagedSet::flush(std::span<StagedSet* const> sets) {
  // One entry a file of every set, then each set's staging folder; the outcome of each.
  struct Entry {
    StagedSet* set;
    std::pair<std::string, int>* file;  // nullptr: the set's staging folder
    int error = 0;
  };
  std::vector<Entry> entries;
  for (StagedSet* set : sets) {
    for (auto& file : set->files_) entries.push_back({set, &file});
    if (set->folder_fd_ >= 0) entries.push_back({set, nullptr});
  }
  // A batch at a time, so a set of more files than may be open at once is flushed all the same;
  // a file closed after its writing is opened again for its flush.
  const std::size_t batch = open_files_at_once();
  for (std::size_t begin = 0; begin < entries.size(); begin += batch) {
    const std::size_t end = std::min(entries.size(), begin + batch);
    std::vector<int> fds;
    std::vector<Entry*> flushed;
    for (std::size_t i = begin; i < end; ++i) {
      Entry& entry = entries[i];
      if (entry.file == nullptr) {
        fds.push_back(entry.set->folder_fd_);
      } else {
        int& fd = entry.file->second;
        if (fd < 0) {
          const fs::path path = entry.set->staged_ / entry.file->first;
          fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
          if (fd < 0) {
            entry.error = errno;
            continue;
          }
        }
        fds.push_back(fd);
      }
      flushed.push_back(&entry);
    }
    std::vector<int> errors(fds.size(), 0);
    flush_all_to_disk(fds, errors);
    for (std::size_t i = 0; i < flushed.size(); ++i) {
      Entry& entry = *flushed[i];
      entry.error = errors[i];
      if (entry.file == nullptr) continue;
      // Closing can be the first word of a full disk on some file systems.
      const int closed = ::close(std::exchange(entry.file->second, -1)) == 0 ? 0 : errno;
      if (entry.error == 0) entry.error = closed;
    }
  }

  std::vector<std::expected<void, std::string>> outcomes;
  std::size_t at = 0;
  for (StagedSet* set : sets) {
    std::expected<void, std::string> outcome;
    for (; at < entries.size() && entries[at].set == set; ++at) {
      const Entry& entry = entries[at];
      if (!outcome || entry.error == 0) continue;
      const std::string& shown = entry.file != nullptr ? entry.file->first : set->shown_;
      outcome = std::unexpected(shown + ": " + errno_text(entry.error));
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

std::expected<void, std::string> StagedSet::put_in_place() {
  if (staged_.empty()) return {};
  if (kind_ == Kind::Folder) {
    std::error_code ec;
    const bool had_folder = fs::exists(fs::symlink_status(target_, ec));
    if (had_folder) {
      if (auto swapped = exchange_paths(staged_, target_); !swapped)
        return std::unexpected(path_failure(target_, swapped.error()));
    } else if (std::rename(staged_.c_str(), target_.c_str()) != 0) {
      return std::unexpected(path_failure(target_, errno_text(errno)));
    }
    owned_ = false;
    (void)flush_folder(target_.parent_path());
    // Now the old folder, under the temporary name; if this fails, start-up deletes it later.
    if (had_folder) remove_quietly(staged_);
    return {};
  }
  // The one step after which the new files count: from here on they go in, if need be at the
  // next start.
  const fs::path ready = temporary_path(target_ / "files", READY_PURPOSE);
  remove_quietly(ready);
  if (std::rename(staged_.c_str(), ready.c_str()) != 0) return std::unexpected(shown_ + ": " + errno_text(errno));
  owned_ = false;
  (void)flush_folder(target_);
  return put_ready_set_in_place(ready, target_);
}

std::expected<void, std::string> replace_files(const fs::path& folder, const FileContents& files) {
  if (files.empty()) return {};
  auto set = StagedSet::for_files(folder, views_of(files));
  if (!set) return std::unexpected(set.error());
  return flush_and_put_in_place(*set);
}

std::expected<void, std::string> replace_folder(const fs::path& folder, const FileContents& files) {
  auto set = StagedSet::for_folder(folder, views_of(files));
  if (!set) return std::unexpected(set.error());
  return flush_and_put_in_place(*set);
}

std::expected<void, std::string> finish_temporaries(const fs::path& folder) {
  std::expected<void, std::string> outcome;
  auto keep_first_failure = [&outcome](std::string failure) {
    if (outcome) outcome = std::unexpected(std::move(failure));
  };
  for (const auto& entry : entries_of(folder)) {
    const std::string name = entry.filename().string();
    if (!is_temporary_name(name)) continue;
    std::error_code ec;
    const auto status = fs::symlink_status(entry, ec);
    if (is_temporary_for(name, READY_PURPOSE) && fs::is_directory(status)) {
      // What could not be renamed in stays in the set, for the next start to try again.
      if (auto placed = put_ready_set_in_place(entry, folder); !placed) keep_first_failure(placed.error());
      continue;
    }
    if (is_temporary_for(name, ASIDE_PURPOSE)) {
      // A swap by renames stopped after moving the old folder aside: while its name is empty,
      // the old folder is the only whole copy there is. It goes back, or stays where it is.
      const std::string target(temporary_target(name));
      const fs::path original = folder / target;
      if (!fs::exists(fs::symlink_status(original, ec))) {
        if (std::rename(entry.c_str(), original.c_str()) != 0) {
          keep_first_failure(target + ": " + errno_text(errno));
          continue;
        }
        (void)flush_folder(folder);
        continue;
      }
    }
    remove_quietly(entry);
  }
  return outcome;
}

}  // namespace qor
