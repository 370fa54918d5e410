// What a later start and the launcher holding the data folder say to each other over the holder's
// socket: the request's form, the one-byte answers, and the later start's side of it.
#pragma once
#include "main/instance_lock.hpp"
#include "platform/local_socket.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// The request's form: this line, then the path's bytes (nothing: only come to the front).
inline constexpr std::string_view REQUEST_HEADER = "QOR1\n";
inline constexpr std::size_t REQUEST_LIMIT = 64 * 1024;
// The one-byte answers: the request was taken (the window came to the front with the path), or
// the holder is ending and the sender should wait for the folder instead.
inline constexpr char TAKEN = '1';
inline constexpr char ENDING = '0';
// A request arrives whole within this time from its connection, or the connection is dropped:
// a real later start sends it at once.
inline constexpr auto REQUEST_DEADLINE = std::chrono::seconds(2);

// The request a later start sends for its path argument (made absolute: the holder may run in
// another working folder).
std::string request_text(const std::optional<std::filesystem::path>& path_argument);

// The request in the bytes a connection delivered, or nothing when they are not what a launcher
// sends.
std::optional<LauncherInstance::Request> parse_request(std::string bytes);

enum class Reply {
  Taken,        // the holder took the request
  Ending,       // the holder is ending: wait for the folder
  NotTaken,     // reached, but the connection ended without an answer
  Unreached,    // no connection could be made (nobody listens, the queue is full, too slow)
  HolderEnded,  // the folder came free while the answer was awaited: it is this launcher's now
};

// Hands the request to the holder listening at `place` and waits for its answer, for as long as
// the holder keeps the connection and the folder (`lock_fd`, tried now and then): a busy holder
// answers once its work is done.
Reply hand_over(const SocketPlace& place, std::string_view request, int lock_fd);

}  // namespace qor
