// Local stream sockets between processes of one user, that never make their user wait without a
// limit. Every socket here is non-blocking, not inherited by programs started later, and raises
// no SIGPIPE when the other side has gone; every wait is a poll with a deadline. A socket is named
// by a folder and a bare name in it and reached with that folder as the working folder, so its
// address fits whatever the length of the folder's path.
#pragma once
#include "platform/owned_fd.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

using SocketClock = std::chrono::steady_clock;

// Where a socket listens: a bare name in a folder (the working folder when the folder is empty).
struct SocketPlace {
  std::filesystem::path folder;
  std::string name;
};

// A new local stream socket, prepared as above; not valid when the system has none to give.
OwnedFd new_local_socket();

// A pipe whose write end wakes a poll on its read end, both ends kept from programs started later.
struct WakePipe {
  OwnedFd read_end;
  OwnedFd write_end;
};
std::optional<WakePipe> new_wake_pipe();

// The milliseconds a poll may wait for `wait`, rounded up and within what poll takes.
int poll_timeout(SocketClock::duration wait);

// Waits until `fd` is ready for `events` (or its other side has gone), up to `deadline`.
bool ready_by(int fd, short events, SocketClock::time_point deadline);

// Binds `fd` and listens at `place`, replacing a socket that a process which was killed left
// there. The next two change the working folder for a moment: only while the process has a
// single thread, since the working folder is the whole process's.
bool listen_at(int fd, const SocketPlace& place);

// Connects `fd` to whoever listens at `place`, waiting at most `wait` for the connection to be
// taken. A listener whose queue is full counts as not reached.
bool connect_within(int fd, const SocketPlace& place, SocketClock::duration wait);

// Removes the socket's name at `place`.
void remove_socket_name(const SocketPlace& place);

// A connection waiting on `listen_fd`, prepared as above; not valid when none could be taken
// (errno says why).
OwnedFd accept_connection(int listen_fd);

// Sends all the bytes by `deadline`; false when the other side went or was too slow to take them.
bool send_by(int fd, std::string_view bytes, SocketClock::time_point deadline);

// One byte to a connection whose other side waits for it; never waits itself.
void send_byte(int fd, char byte);

enum class ReadProgress {
  More,     // nothing more has come yet
  Whole,    // the other side has shut its side: `bytes` is all it sends
  Dropped,  // the connection failed, or sent more than the limit
};

// Appends to `bytes` whatever has come on `fd`, without waiting.
ReadProgress read_available(int fd, std::string& bytes, std::size_t limit);

// A folder only this user can enter, for a socket where no other place takes one: the system's
// folder for this user's runtime files (on macOS the user's temporary folder), else $TMPDIR,
// else /tmp, with "{prefix}-{uid}" in it, made when missing. Nothing when the folder found there
// is not this user's alone: nothing is made anywhere that another user owns or can write into.
std::optional<std::filesystem::path> private_socket_folder(std::string_view prefix);

}  // namespace qor
