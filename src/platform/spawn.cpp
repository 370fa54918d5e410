/*
 * Runs programs through posix_spawn and reports how they ended. spawn_process turns a SpawnRequest
 * into file actions, an argument list and an environment, and returns the child's pid. The caller
 * passes that pid to poll_child or wait_child, as run_and_wait does straight away. Collecting the
 * end also reaps the child, so a pid must not be waited for again after that. find_on_path serves
 * callers that have a bare name, since the spawn itself does not search PATH.
 */
#include "platform/spawn.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qor {

namespace {

// Ties the init and destroy calls to a scope, so the early error returns in spawn_process release
// the actions too.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

// Returns 0 or an error number, as the posix_spawn family does, rather than setting errno. Inherit
// adds no action, and the child keeps the parent's stream.
int add_stream(posix_spawn_file_actions_t* actions, const StreamTarget& target, int child_fd, int flags) {
  switch (target.kind) {
    case StreamTarget::Kind::Inherit:
      return 0;
    case StreamTarget::Kind::Null:
      return posix_spawn_file_actions_addopen(actions, child_fd, "/dev/null", flags, 0);
    case StreamTarget::Kind::Descriptor:
      // dup2 onto the standard number also clears close-on-exec on the copy.
      return posix_spawn_file_actions_adddup2(actions, target.fd, child_fd);
  }
  return 0;
}

}  // namespace

bool ChildEnd::exited_cleanly() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::expected<pid_t, std::string> spawn_process(const SpawnRequest& request) {
  FileActions fa;
  Attributes at;
  int rc = 0;
  if ((rc = add_stream(&fa.actions, request.in, STDIN_FILENO, O_RDONLY)) != 0 ||
      (rc = add_stream(&fa.actions, request.out, STDOUT_FILENO, O_WRONLY)) != 0 ||
      (rc = add_stream(&fa.actions, request.err, STDERR_FILENO, O_WRONLY)) != 0) {
    return std::unexpected(errno_text(rc));
  }
#if defined(__APPLE__)
  // Every descriptor not named in the file actions is closed in the child.
  if ((rc = posix_spawnattr_setflags(&at.attr, POSIX_SPAWN_CLOEXEC_DEFAULT)) != 0) {
    return std::unexpected(errno_text(rc));
  }
  // The flag above would also close a stream left as Inherit, so all three are named here as ones
  // to keep.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addinherit_np(&fa.actions, fd);
  }
#else
  // File actions run in the order they were added. This one must follow the dup2 actions, whose
  // source descriptors are often above 2 and would already be closed.
  if ((rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, STDERR_FILENO + 1)) != 0) {
    return std::unexpected(errno_text(rc));
  }
#endif
  if (request.working_dir) {
    if ((rc = posix_spawn_file_actions_addchdir_np(&fa.actions, request.working_dir->c_str())) != 0) {
      return std::unexpected(errno_text(rc));
    }
  }

  std::vector<std::string> argv_strings;
  argv_strings.reserve(request.args.size() + 1);
  argv_strings.push_back(request.program.string());
  argv_strings.insert(argv_strings.end(), request.args.begin(), request.args.end());
  // Pointers are taken only once argv_strings is complete, because a later reallocation would
  // leave them dangling. The list must end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Declared outside the block below because envp points into these strings until posix_spawn has
  // returned.
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  char** env = environ;
  if (request.environment) {
    env_strings = *request.environment;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = 0;
  rc = posix_spawn(&pid, request.program.c_str(), &fa.actions, &at.attr, argv.data(), env);
  // posix_spawn returns its error number, so errno is not consulted.
  if (rc != 0) return std::unexpected(errno_text(rc));
  return pid;
}

std::expected<std::optional<ChildEnd>, std::string> poll_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // With WNOHANG, 0 means the child is still running, which is a success holding an empty
    // optional and not an error.
    if (r == 0) return std::optional<ChildEnd>{};
    if (r == pid) return std::optional<ChildEnd>{ChildEnd{status}};
    if (errno == EINTR) continue;
    return std::unexpected(errno_text(errno));
  }
}

std::expected<ChildEnd, std::string> wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return ChildEnd{status};
    if (errno == EINTR) continue;
    return std::unexpected(errno_text(errno));
  }
}

std::expected<ChildEnd, std::string> run_and_wait(const SpawnRequest& request) {
  auto pid = spawn_process(request);
  if (!pid) return std::unexpected(pid.error());
  return wait_child(*pid);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const std::string path = environment_variable("PATH").value_or("/usr/bin:/bin");
  std::string_view dirs = path;
  while (true) {
    auto colon = dirs.find(':');
    // With no colon left, find gives npos and substr takes the rest: "/usr/bin:/bin" yields
    // "/usr/bin", then "/bin", and the loop ends. An empty entry stands for the working folder.
    std::string_view dir = dirs.substr(0, colon);
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
    if (qor::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace qor
