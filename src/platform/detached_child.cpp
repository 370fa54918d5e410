#include "platform/detached_child.hpp"

#include <system_error>
#include <thread>

namespace qor {

// Why a waiter thread: ignoring SIGCHLD or reaping in a SIGCHLD handler would also swallow the
// end of the emulator and of the self-update's tools, whose status the launcher needs; a double
// fork would run non-async-signal-safe code in the child of a multi-threaded process. A thread
// that waits for exactly this child's id touches nobody else's status. It ends when the child
// does, or with the process.
std::expected<void, std::string> start_detached(const SpawnRequest& request) {
  auto pid = spawn_process(request);
  if (!pid) return std::unexpected(pid.error());
  try {
    std::thread([child = *pid] { (void)wait_child(child); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs; its exit status stays unread until the
    // launcher ends, which costs one process table entry.
  }
  return {};
}

}  // namespace qor
