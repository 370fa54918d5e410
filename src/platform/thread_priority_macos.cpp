#include "platform/thread_priority.hpp"

#include <pthread.h>
#include <pthread/qos.h>

namespace qor {

// The utility class: work the user started but does not watch, kept off the cores the window uses.
void lower_this_thread_priority() { (void)::pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0); }

}  // namespace qor
