// read_minimum_macos on a new app's Info.plist: never crashes, refuses what it cannot read with
// the one text, and a minimum it reads is a version that the verdict holds the Mac to.
#include "core/version.hpp"
#include "driver.hpp"
#include "update/app_runnable.hpp"

#include <string_view>

void fuzz_one(std::string_view input) {
  using namespace qor;
  auto read = read_minimum_macos(input);
  if (!read) {
    FUZZ_CHECK(read.error() == "its Info.plist can't be read.");
    return;
  }
  FUZZ_CHECK(!input.starts_with("bplist"));
  // A script runs on any processor: only the minimum decides.
  const HostFacts old_mac{"0", Processor::x86_64, false, ProgramFormat::mach_o};
  if (!*read) {
    FUZZ_CHECK(judge_app(input, "#!/bin/sh\n", old_mac).has_value());
    return;
  }
  const std::string& minimum = **read;
  FUZZ_CHECK(!minimum.empty() && minimum.size() <= input.size());
  FUZZ_CHECK(parse_version(minimum).has_value());
  const HostFacts exactly{minimum, Processor::x86_64, false, ProgramFormat::mach_o};
  FUZZ_CHECK(judge_app(input, "#!/bin/sh\n", exactly).has_value());
  const bool needs_more_than_zero = is_newer(minimum, "0");
  FUZZ_CHECK(judge_app(input, "#!/bin/sh\n", old_mac).has_value() != needs_more_than_zero);
}
