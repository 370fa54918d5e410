// Whether this Mac can run a new app, asked before it takes the running app's place: the oldest
// macOS its Info.plist names and the processors its executable is built for. Both files come out
// of a downloaded disk image, so each is read only up to a fixed size, and the readers take any
// bytes at all.
#pragma once
#include "update/host_facts.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// A universal file lists every architecture it holds at its start; 4 KiB has room for far more
// of them than any app carries.
inline constexpr std::size_t PROGRAM_HEADER_BYTES = 4096;
// An app's Info.plist is a few KiB; a larger one is not read at all.
inline constexpr std::size_t INFO_PLIST_LIMIT = 256 * 1024;

// What an executable's first bytes say it is: its format and, for compiled code, the processors
// it has code for (every architecture of a universal file).
struct ProgramKind {
  ProgramFormat format = ProgramFormat::unknown;
  bool x86_64 = false;
  bool arm64 = false;
};
ProgramKind read_program_kind(std::string_view start);

// The oldest macOS an Info.plist asks for: `LSMinimumSystemVersion` of its top dictionary, a
// version of one to four numbers ("12", "12.0", "12.0.1"), or nothing when it names none. Reads the
// XML form the app's Info.plist is written in; the error (the text for the player) for anything
// else: a binary plist, text that is not well-formed, no dictionary at the top, or a minimum that
// is not a version. Such an app is refused rather than guessed at.
std::expected<std::optional<std::string>, std::string> read_minimum_macos(std::string_view info_plist);

// The verdict on a new app from its Info.plist's text and its executable's first bytes: nothing
// when this host runs it, else the text for the player (after "The update didn't work: ").
std::expected<void, std::string> judge_app(std::string_view info_plist, std::string_view program_start,
                                           const HostFacts& host);

// The same for the app bundle at `app`: at most INFO_PLIST_LIMIT of its "Contents/Info.plist"
// and the first PROGRAM_HEADER_BYTES of "Contents/MacOS/qor-varnholt", each opened without
// waiting and read only when it is a regular file.
std::expected<void, std::string> check_app_runs_here(const std::filesystem::path& app, const HostFacts& host);

}  // namespace qor
