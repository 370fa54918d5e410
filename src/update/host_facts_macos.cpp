#include "update/host_facts.hpp"

#include "update/macos_version.hpp"

#include <sys/sysctl.h>

namespace qor {

namespace {

// Apple silicon, also for an Intel build of the launcher that Rosetta runs: such a process is
// "translated", which sysctl.proc_translated tells (1; 0 when native; the name is unknown on an
// Intel Mac that never had Rosetta).
bool on_apple_silicon() {
#if defined(__arm64__) || defined(__aarch64__)
  return true;
#else
  int translated = 0;
  size_t size = sizeof translated;
  return ::sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) == 0 && translated == 1;
#endif
}

}  // namespace

HostFacts this_host() {
  HostFacts host;
  host.os_version = macos_version();
  host.format = ProgramFormat::mach_o;
  const bool apple_silicon = on_apple_silicon();
  host.processor = apple_silicon ? Processor::arm64 : Processor::x86_64;
  // Rosetta runs Intel code there; the system offers to install it the first time it is needed.
  host.translates_intel = apple_silicon;
  return host;
}

}  // namespace qor
