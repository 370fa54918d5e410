#include "platform/open_files.hpp"

#include "platform/open_files_ceiling.hpp"

#include <algorithm>
#include <sys/resource.h>

namespace qor {

namespace {

// More at once gains nothing: the flushes of one batch already reach the disk together.
constexpr std::size_t MOST_AT_ONCE = 256;

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = std::min(limit.rlim_max, highest_open_file_limit());
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t open_files_at_once(std::size_t soft_limit) {
  return std::clamp<std::size_t>(soft_limit / 4, 1, MOST_AT_ONCE);
}

std::size_t open_files_at_once() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return open_files_at_once(256);
  if (limit.rlim_cur == RLIM_INFINITY) return MOST_AT_ONCE;
  return open_files_at_once(static_cast<std::size_t>(limit.rlim_cur));
}

}  // namespace qor
