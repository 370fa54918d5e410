// Several files put into place as one: after a full disk, a failure or a crash, a folder holds
// all of the old files or all of the new ones.
#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor {

// File name -> content.
using FileContents = std::map<std::string, std::string>;
// File name -> content held elsewhere (a copy read into one block of memory).
using FileViews = std::map<std::string, std::string_view>;

// Puts the files into an existing folder, replacing files of the same names; other files there
// stay. Every file is first written and flushed in a staging folder inside `folder`; the staging
// folder is then marked ready in one rename, and only then are the files renamed into place. A
// crash before the mark leaves the old files; a crash after it leaves a ready set that
// finish_temporaries, at the next start, puts in place. Failures: "{name}: {error}", naming the
// first file of the set when the staging folder fails; a failure before the mark changes nothing.
std::expected<void, std::string> replace_files(const std::filesystem::path& folder, const FileContents& files);

// Makes `folder` hold exactly these files: they are written and flushed into a fresh sibling
// folder, which then trades places with `folder` in one step (or simply takes its name when
// there is none yet). The old folder and everything in it is deleted afterwards. Failures:
// "{name}: {error}" for a file, "{folder}: {error}" otherwise; on failure `folder` is as it was.
std::expected<void, std::string> replace_folder(const std::filesystem::path& folder, const FileContents& files);

// The steps of replace_folder and replace_files one by one, for putting the same files into more
// than one place: each set is written under temporary names, then all of them are flushed
// together (the disk is waited for once, not once a set), then each is put in place in the order
// the caller chooses. A set dropped before it is in place is deleted with its staging folder.
class StagedSet {
 public:
  // As replace_folder: the files in a fresh folder beside `folder`. Where `same_bytes` holds a
  // file of the same name with these bytes, the new file is made from it by the system (a clone
  // or a copy in the kernel, platform/kernel_copy.hpp) rather than written from memory again.
  static std::expected<StagedSet, std::string> for_folder(const std::filesystem::path& folder, const FileViews& files,
                                                          const StagedSet* same_bytes = nullptr);
  // As replace_files: the files in a staging folder inside `folder`, which must exist.
  static std::expected<StagedSet, std::string> for_files(const std::filesystem::path& folder, const FileViews& files,
                                                         const StagedSet* same_bytes = nullptr);

  // Flushes the files of every set and their staging folders to the disk, all at once; one
  // outcome per set, with the texts of replace_folder and replace_files.
  static std::vector<std::expected<void, std::string>> flush(std::span<StagedSet* const> sets);

  // Puts a flushed set in place, as the last steps of replace_folder or replace_files do.
  std::expected<void, std::string> put_in_place();

  StagedSet(StagedSet&& other) noexcept;
  StagedSet& operator=(StagedSet&&) = delete;
  StagedSet(const StagedSet&) = delete;
  StagedSet& operator=(const StagedSet&) = delete;
  ~StagedSet();

 private:
  enum class Kind { Folder, Files };
  StagedSet(Kind kind, std::filesystem::path target, std::filesystem::path staged, std::string shown);
  std::expected<void, std::string> write_files(const FileViews& files, const StagedSet* same_bytes);
  int descriptor_of(std::string_view name) const;

  Kind kind_;
  std::filesystem::path target_;  // the folder replaced, or the folder the files go into
  std::filesystem::path staged_;  // where the files are until they are in place
  std::string shown_;             // what a failure of the set as a whole is told as
  int folder_fd_ = -1;            // the staging folder, for its flush
  std::vector<std::pair<std::string, int>> files_;  // name and descriptor, open until flushed
  bool owned_ = true;             // the staging folder is deleted with the set
};

// Deals with the temporaries a failure or a crash left directly in the folder: a ready set is
// put in place, a folder moved aside by a swap that never finished goes back to its name, and
// every other temporary (see platform/temporary.hpp) is deleted. Nothing else is touched.
// Everything is tried; what cannot be done stays for the next time, and the first such failure
// is returned: "{name}: {error}", naming the file or folder that could not go in.
std::expected<void, std::string> finish_temporaries(const std::filesystem::path& folder);

}  // namespace qor
