#include "platform/flush.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace qor {

int flush_to_disk(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

void start_flush(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

namespace {

struct Flushes {
  std::span<const int> fds;
  std::span<int> errors;
  std::atomic<std::size_t> next{0};
};

void* flush_the_next(void* job) {
  auto* flushes = static_cast<Flushes*>(job);
  for (std::size_t i; (i = flushes->next.fetch_add(1)) < flushes->fds.size();) {
    flushes->errors[i] = flush_to_disk(flushes->fds[i]);
  }
  return nullptr;
}

}  // namespace

// An fsync that runs alone costs a journal commit and a cache flush of the drive; fsyncs that are
// waiting at the same moment share them. So the bytes of every file are first sent on their way
// to the disk, then a few threads flush them side by side: thirty files cost about what one does.
// The threads need next to no stack; where none is to be had, the flushes are done here.
void flush_all_to_disk(std::span<const int> fds, std::span<int> errors) {
  for (int fd : fds) start_flush(fd);
  constexpr std::size_t MOST_THREADS = 8;
  Flushes flushes{fds, errors};
  std::vector<pthread_t> threads;
  pthread_attr_t small;
  const bool attr = ::pthread_attr_init(&small) == 0;
  if (attr) (void)::pthread_attr_setstacksize(&small, 256 * 1024);
  for (std::size_t i = 1; i < std::min(fds.size(), MOST_THREADS); ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, attr ? &small : nullptr, flush_the_next, &flushes) != 0) break;
    threads.push_back(thread);
  }
  flush_the_next(&flushes);
  for (pthread_t thread : threads) ::pthread_join(thread, nullptr);
  if (attr) ::pthread_attr_destroy(&small);
}

}  // namespace qor
