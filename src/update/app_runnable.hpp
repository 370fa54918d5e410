// Whether this Mac can run a new app, asked before it takes the running app's place: the program
// its Info.plist names, the oldest macOS it asks for (for the whole app and for this Mac's
// processor) and the processors that program is built for. Both files come out of a downloaded
// disk image, so each is read only up to a fixed size, and the readers take any bytes at all.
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

// What a new app's Info.plist says about running it: the program the system starts
// (`CFBundleExecutable`), the oldest macOS it asks for (`LSMinimumSystemVersion`), and the oldest
// per processor (`LSMinimumSystemVersionByArchitecture`). Each minimum is a version of one to four
// numbers ("12", "12.0", "12.0.1"); one named twice counts at the higher of the two, so a doubt
// never lets an app through.
struct AppInfo {
  std::optional<std::string> executable;
  std::optional<std::string> minimum_macos;
  // The per-processor entries Apple documents (i386, ppc, ppc64, x86_64) and arm64, read and
  // checked alike; only the entry of the code that runs here counts.
  std::optional<std::string> minimum_i386, minimum_ppc, minimum_ppc64, minimum_x86_64, minimum_arm64;
};

// Reads the XML form the app's Info.plist is written in. The error (the text for the player) for
// anything else: a binary plist, text that is not well-formed, no dictionary at the top, a program
// named twice differently, or a minimum (of the whole app or of a processor) that is not a version.
// Such an app is refused rather than guessed at.
std::expected<AppInfo, std::string> read_app_info(std::string_view info_plist);

// What this Mac lacks for a new app: the macOS it needs, or (none named) code for its processor.
struct MacLacks {
  std::optional<std::string> macos;
  bool operator==(const MacLacks&) const = default;
};

// The words that tell the player: "needs macOS 99.0; this Mac has 12.0", "isn't made for this
// Mac's processor". The refusal says them after "it ", the update line after the version.
std::string lack_words(const MacLacks& lacks, const HostFacts& host);

// Why a new app is refused: the text for the player (after "The update didn't work: "), and what
// this Mac lacks where that is why. An app that is faulty on any Mac (a plist that cannot be read,
// another program named) lacks nothing of this Mac's.
struct AppRefusal {
  std::string text;
  std::optional<MacLacks> lacks;
};

// The verdict on a new app from its Info.plist and the first bytes of the program it names: nothing
// when this host runs it. It must name the launcher's own program, which the relaunch starts.
std::expected<void, AppRefusal> judge_app(const AppInfo& info, std::string_view program_start, const HostFacts& host);
// The same from the Info.plist's text.
std::expected<void, AppRefusal> judge_app(std::string_view info_plist, std::string_view program_start,
                                          const HostFacts& host);

// The same for the app bundle at `app`: at most INFO_PLIST_LIMIT of its "Contents/Info.plist",
// then the first PROGRAM_HEADER_BYTES of the program it names in "Contents/MacOS", each opened
// without waiting and read only when it is a regular file.
std::expected<void, AppRefusal> check_app_runs_here(const std::filesystem::path& app, const HostFacts& host);

}  // namespace qor
