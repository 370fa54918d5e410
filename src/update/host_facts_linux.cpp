#include "update/host_facts.hpp"

#include "platform/environment.hpp"

#include <string_view>
#include <sys/utsname.h>

namespace qor {

HostFacts this_host() {
  HostFacts host;
  host.os_version = std::string(OLDEST_RELEASE_MACOS);
  host.format = ProgramFormat::elf;
  struct utsname names{};
  if (::uname(&names) == 0) {
    const std::string_view machine = names.machine;
    if (machine == "x86_64") {
      host.processor = Processor::x86_64;
    } else if (machine == "aarch64" || machine == "arm64") {
      host.processor = Processor::arm64;
    }
  }
  host.translates_intel = environment_variable(ROSETTA_STAND_IN) == "1";
  return host;
}

}  // namespace qor
