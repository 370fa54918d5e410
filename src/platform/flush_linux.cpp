#include "platform/flush.hpp"

#include <cerrno>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace qor {

int flush_to_disk(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

namespace {

struct OneFlush {
  int fd;
  int* error;
};

void* flush_one(void* job) {
  auto* flush = static_cast<OneFlush*>(job);
  *flush->error = flush_to_disk(flush->fd);
  return nullptr;
}

}  // namespace

// Each fsync that runs alone costs a journal commit and a cache flush of the drive; fsyncs that
// are waiting at the same moment share them. So every descriptor gets a thread of its own for
// the length of one call: thirty files then cost about what one does. The threads need next to
// no stack; where no thread is to be had, the flush is done here.
void flush_all_to_disk(std::span<const int> fds, std::span<int> errors) {
  std::vector<OneFlush> jobs(fds.size());
  std::vector<pthread_t> threads;
  threads.reserve(fds.size());
  pthread_attr_t small;
  const bool attr = ::pthread_attr_init(&small) == 0;
  if (attr) (void)::pthread_attr_setstacksize(&small, 256 * 1024);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    jobs[i] = {fds[i], &errors[i]};
    pthread_t thread;
    if (i + 1 < fds.size() && ::pthread_create(&thread, attr ? &small : nullptr, flush_one, &jobs[i]) == 0) {
      threads.push_back(thread);
    } else {
      flush_one(&jobs[i]);
    }
  }
  for (pthread_t thread : threads) ::pthread_join(thread, nullptr);
  if (attr) ::pthread_attr_destroy(&small);
}

}  // namespace qor
