// The highest soft limit on open files this system lets a process set for itself. Each platform
// has its own file.
#pragma once
#include <sys/resource.h>

namespace qor {

rlim_t highest_open_file_limit();

}  // namespace qor
