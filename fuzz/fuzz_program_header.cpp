// read_program_kind on the first bytes of a new app's executable: never crashes or reads past
// them, names a processor only for Mach-O and ELF code, and the verdict agrees with it, Rosetta or
// not.
#include "driver.hpp"
#include "update/app_runnable.hpp"

#include <string_view>

void fuzz_one(std::string_view input) {
  using namespace qor;
  const std::string_view start = input.substr(0, PROGRAM_HEADER_BYTES);
  const ProgramKind kind = read_program_kind(start);
  if (kind.format == ProgramFormat::script) FUZZ_CHECK(start.starts_with("#!"));
  if (kind.format == ProgramFormat::elf) {
    FUZZ_CHECK(
        start.starts_with("\x7f"
                          "ELF"));
  }
  if (kind.format == ProgramFormat::unknown) FUZZ_CHECK(!kind.x86_64 && !kind.arm64);
  FUZZ_CHECK(!(kind.x86_64 && kind.arm64) || kind.format == ProgramFormat::mach_o);

  // The verdict for an Info.plist that names the launcher's program and no minimum follows the
  // kind on every Mac.
  AppInfo plist;
  plist.executable = "qor-varnholt";
  const HostFacts with_rosetta{"15.0", Processor::arm64, true, ProgramFormat::mach_o};
  const HostFacts without_rosetta{"15.0", Processor::arm64, false, ProgramFormat::mach_o};
  const HostFacts intel_mac{"15.0", Processor::x86_64, false, ProgramFormat::mach_o};
  const bool any = kind.format == ProgramFormat::script;
  const bool mach_o = kind.format == ProgramFormat::mach_o;
  FUZZ_CHECK(judge_app(plist, start, with_rosetta).has_value() == (any || (mach_o && (kind.arm64 || kind.x86_64))));
  FUZZ_CHECK(judge_app(plist, start, without_rosetta).has_value() == (any || (mach_o && kind.arm64)));
  FUZZ_CHECK(judge_app(plist, start, intel_mac).has_value() == (any || (mach_o && kind.x86_64)));
  // Refused for the processor, never for a macOS it does not ask for.
  if (auto verdict = judge_app(plist, start, without_rosetta); !verdict) {
    FUZZ_CHECK(verdict.error().lacks && !verdict.error().lacks->macos);
  }
}
