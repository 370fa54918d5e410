// Several files put into place as one: after a full disk, a failure or a crash, a folder holds
// all of the old files or all of the new ones.
#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace qor {

// File name -> content.
using FileContents = std::map<std::string, std::string>;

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

// Deals with the temporaries a failure or a crash left directly in the folder: a ready set is
// put in place, a folder moved aside by a swap that never finished goes back to its name, and
// every other temporary (see platform/temporary.hpp) is deleted. Nothing else is touched.
// Best effort: whatever cannot be done stays for the next time.
void finish_temporaries(const std::filesystem::path& folder);

}  // namespace qor
