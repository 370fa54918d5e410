// Sharing out independent pieces of work (the files of a copy) between the machine's cores.
#pragma once
#include <cstddef>
#include <functional>

namespace qor {

// The most threads share_out uses, this one among them.
inline constexpr std::size_t MOST_WORKERS = 4;

// Calls work(job, worker) once for every job below `jobs`: on up to MOST_WORKERS threads (the
// calling one among them), each taking the next job left, and `worker` telling which thread it
// is (below MOST_WORKERS), for state a thread keeps. When the jobs come to less than a megabyte
// or so (`bytes`) a thread costs more than it saves, and this thread does them all; so it does
// whatever threads the system cannot start. Returns when every job is done. `work` must not
// throw.
void share_out(std::size_t jobs, std::size_t bytes,
               const std::function<void(std::size_t job, std::size_t worker)>& work);

}  // namespace qor
