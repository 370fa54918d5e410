#include "platform/open_files_ceiling.hpp"

#include <algorithm>
#include <sys/sysctl.h>
#include <sys/syslimits.h>

namespace qor {

// getrlimit reports an unlimited hard limit, but setrlimit refuses a soft limit above OPEN_MAX
// for open files (its manual page says to use min(OPEN_MAX, rlim_max)), and above the kernel's
// kern.maxfilesperproc, which some Macs set lower than that.
rlim_t highest_open_file_limit() {
  rlim_t highest = OPEN_MAX;
  int per_process = 0;
  std::size_t size = sizeof per_process;
  if (::sysctlbyname("kern.maxfilesperproc", &per_process, &size, nullptr, 0) == 0 && per_process > 0) {
    highest = std::min(highest, static_cast<rlim_t>(per_process));
  }
  return highest;
}

}  // namespace qor
