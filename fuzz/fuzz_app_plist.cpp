// read_app_info on a new app's Info.plist: never crashes, refuses what it cannot read with the one
// text, every minimum it reads is a version, and the verdict holds the Mac to the higher of the
// app's minimum and that of the processor whose code runs, and to the launcher's own program.
#include "core/constants.hpp"
#include "core/version.hpp"
#include "driver.hpp"
#include "update/app_runnable.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace qor;

void check_minimum(const std::optional<std::string>& minimum, std::string_view input) {
  if (!minimum) return;
  FUZZ_CHECK(!minimum->empty() && minimum->size() <= input.size());
  FUZZ_CHECK(parse_version(*minimum).has_value());
}

// The minimum a Mac running `processor`'s code is held to.
std::optional<std::string> effective(const AppInfo& info, const std::optional<std::string>& by_processor) {
  if (!info.minimum_macos) return by_processor;
  if (!by_processor || is_newer(*info.minimum_macos, *by_processor)) return info.minimum_macos;
  return by_processor;
}

}  // namespace

void fuzz_one(std::string_view input) {
  auto read = read_app_info(input);
  if (!read) {
    FUZZ_CHECK(read.error() == "its Info.plist can't be read.");
    FUZZ_CHECK(!judge_app(input, "#!/bin/sh\n", HostFacts{"99", Processor::x86_64, false}).has_value());
    return;
  }
  FUZZ_CHECK(!input.starts_with("bplist"));
  const AppInfo& info = *read;
  for (const auto* minimum : {&info.minimum_macos, &info.minimum_i386, &info.minimum_ppc, &info.minimum_ppc64,
                              &info.minimum_x86_64, &info.minimum_arm64}) {
    check_minimum(*minimum, input);
  }

  // A script runs on any processor: only the program's name and the minimums decide.
  const HostFacts old_intel{"0", Processor::x86_64, false, ProgramFormat::mach_o};
  const bool ours = info.executable == LAUNCHER_EXECUTABLE;
  if (!ours) {
    auto verdict = judge_app(info, "#!/bin/sh\n", old_intel);
    FUZZ_CHECK(!verdict && !verdict.error().lacks);
    return;
  }
  for (Processor processor : {Processor::x86_64, Processor::arm64}) {
    const auto minimum = effective(info, processor == Processor::x86_64 ? info.minimum_x86_64 : info.minimum_arm64);
    const HostFacts old_mac{"0", processor, false, ProgramFormat::mach_o};
    auto verdict = judge_app(info, "#!/bin/sh\n", old_mac);
    const bool needs_more_than_zero = minimum && is_newer(*minimum, "0");
    FUZZ_CHECK(verdict.has_value() != needs_more_than_zero);
    if (!verdict) FUZZ_CHECK(verdict.error().lacks && verdict.error().lacks->macos == minimum);
    if (minimum) {
      const HostFacts exactly{*minimum, processor, false, ProgramFormat::mach_o};
      FUZZ_CHECK(judge_app(info, "#!/bin/sh\n", exactly).has_value());
    }
  }
}
