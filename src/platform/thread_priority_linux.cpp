#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace qor {

// On Linux each thread has its own nice value; raising it is always allowed.
void lower_this_thread_priority() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

}  // namespace qor
