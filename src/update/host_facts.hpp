// What this machine runs, for judging a new app before it replaces the running one: its macOS
// version and processor on a Mac; on Linux, where the launcher is built and tested, the machine's
// processor and the oldest macOS a release runs on.
#pragma once
#include "build_config.hpp"

#include <string>
#include <string_view>

namespace qor {

// The kinds of program a kernel loads: Mach-O on a Mac, ELF on Linux, and scripts (a "#!" line)
// on both.
enum class ProgramFormat { mach_o, elf, script, unknown };
enum class Processor { x86_64, arm64, other };

struct HostFacts {
  std::string os_version;  // macOS's version: "14.5", "15.0.1"
  Processor processor = Processor::other;
  // Apple silicon runs Intel code too, translated by Rosetta.
  bool translates_intel = false;
  ProgramFormat format = ProgramFormat::mach_o;  // the compiled programs its kernel loads
};

// The release's deployment target (CMAKE_OSX_DEPLOYMENT_TARGET): the oldest macOS a release runs
// on. Linux has no macOS version of its own and counts as this one.
inline constexpr std::string_view OLDEST_RELEASE_MACOS = build::OLDEST_MACOS;

// This machine's facts: asked of the system on a Mac, of the kernel's machine name on Linux.
HostFacts this_host();

}  // namespace qor
