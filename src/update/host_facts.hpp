// What this machine runs, for judging a new app before it replaces the running one: its macOS
// version, processor and whether Rosetta is there on a Mac; on Linux, where the launcher is built
// and tested, the machine's processor, the oldest macOS a release runs on, and Rosetta as the
// environment says.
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
  // Intel code loads here too: Apple silicon with Rosetta installed. A fresh macOS lacks it and
  // only offers to install it when an Intel program first starts.
  bool translates_intel = false;
  ProgramFormat format = ProgramFormat::mach_o;  // the compiled programs its kernel loads
};

// The release's deployment target (CMAKE_OSX_DEPLOYMENT_TARGET): the oldest macOS a release runs
// on. Linux has no macOS version of its own and counts as this one.
inline constexpr std::string_view OLDEST_RELEASE_MACOS = build::OLDEST_MACOS;

// Linux has no Rosetta: where this variable is "1", it counts as installed, so that a test can
// start the launcher as on a Mac where it is, and then where it is not.
inline constexpr std::string_view ROSETTA_STAND_IN = "QOR_ROSETTA";

// This machine's facts: asked of the system on a Mac, of the kernel's machine name on Linux.
HostFacts this_host();

}  // namespace qor
