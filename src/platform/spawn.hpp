// Starting child processes without a shell, and watching them without blocking.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qor {

// Where one standard stream of a child goes.
struct StreamTarget {
  enum class Kind { Inherit, Null, Descriptor } kind = Kind::Inherit;
  int fd = -1;
  static StreamTarget inherit() { return {}; }
  static StreamTarget null_device() { return {Kind::Null, -1}; }
  static StreamTarget descriptor(int fd) { return {Kind::Descriptor, fd}; }
};

struct SpawnRequest {
  std::filesystem::path program;    // run exactly this file: no search of PATH
  std::vector<std::string> args;    // the arguments after the program's own name
  std::optional<std::filesystem::path> working_dir;
  StreamTarget in = StreamTarget::null_device();
  StreamTarget out = StreamTarget::inherit();
  StreamTarget err = StreamTarget::inherit();
  // The child's environment as NAME=VALUE entries; the launcher's own when absent.
  std::optional<std::vector<std::string>> environment;
};

// Starts the child. Descriptors other than its three standard streams are never inherited.
// The failure text is the system's error text.
std::expected<pid_t, std::string> spawn_process(const SpawnRequest& request);

// How a child ended: its raw wait status.
struct ChildEnd {
  int wait_status = 0;
  bool exited_cleanly() const;  // exited normally with code 0
};

// Non-blocking: nothing while the child runs, its end once it has ended.
std::expected<std::optional<ChildEnd>, std::string> poll_child(pid_t pid);

// Blocking: waits for the child to end (used only on worker threads).
std::expected<ChildEnd, std::string> wait_child(pid_t pid);

// Starts the program and waits for it; the failure text is the system's error text when it
// could not be started.
std::expected<ChildEnd, std::string> run_and_wait(const SpawnRequest& request);

// The first executable file called `name` in the directories of PATH, if any.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace qor
