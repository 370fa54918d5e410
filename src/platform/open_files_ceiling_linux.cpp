#include "platform/open_files_ceiling.hpp"

namespace qor {

// Linux takes any soft limit up to the hard one.
rlim_t highest_open_file_limit() { return RLIM_INFINITY; }

}  // namespace qor
