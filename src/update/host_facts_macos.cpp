#include "update/host_facts.hpp"

#include "update/macos_version.hpp"

#include <CoreFoundation/CoreFoundation.h>
#include <mach/machine.h>
#include <sys/sysctl.h>

namespace qor {

#if defined(__arm64__) || defined(__aarch64__)

HostFacts this_host() {
  HostFacts host;
  host.os_version = macos_version();
  host.format = ProgramFormat::mach_o;
  host.processor = Processor::arm64;
  // Rosetta is not part of a fresh macOS: the system offers to download it the first time an
  // Intel program starts, and a player may decline, be offline or on a managed Mac. Whether
  // Intel code loads now is what counts (macOS 11).
  host.translates_intel = CFBundleIsArchitectureLoadable(CPU_TYPE_X86_64);
  return host;
}

#else

HostFacts this_host() {
  HostFacts host;
  host.os_version = macos_version();
  host.format = ProgramFormat::mach_o;
  // An Intel build of the launcher that Rosetta runs is "translated", which sysctl.proc_translated
  // tells (1; 0 when native; the name is unknown on an Intel Mac that never had Rosetta). Then
  // this is Apple silicon, and Rosetta is there: it runs this very launcher.
  int translated = 0;
  size_t size = sizeof translated;
  const bool on_rosetta = ::sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) == 0 &&
                          translated == 1;
  host.processor = on_rosetta ? Processor::arm64 : Processor::x86_64;
  host.translates_intel = on_rosetta;
  return host;
}

#endif

}  // namespace qor
