/*
 * Deals out numbered jobs through one shared atomic counter, so a thread that finishes early takes
 * the next number.
 */
#include "platform/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace qor {

void share_out(std::size_t jobs, std::size_t bytes, const std::function<void(std::size_t, std::size_t)>& work) {
  constexpr std::size_t WORTH_A_THREAD = std::size_t{1} << 20;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // Three jobs of 2 MiB in all on 8 cores give min(8, 4, 3) = 3 workers.
  const std::size_t workers = bytes < WORTH_A_THREAD ? 1
                                                     : std::max<std::size_t>(1, std::min({cores, MOST_WORKERS, jobs}));
  std::atomic<std::size_t> next{0};
  auto take_jobs = [&](std::size_t worker) {
    // Relaxed order is enough: fetch_add hands out each number once, and join makes the threads'
    // results visible to the caller.
    for (std::size_t job; (job = next.fetch_add(1, std::memory_order_relaxed)) < jobs;) work(job, worker);
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(take_jobs, worker);
  } catch (const std::exception&) {
    // Fewer threads, or none: the others take their share.
  }
  take_jobs(0);
  for (auto& thread : threads) thread.join();
}

}  // namespace qor
