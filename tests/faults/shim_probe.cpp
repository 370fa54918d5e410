// Makes the calls named on its command line, one after another, and prints how each ended:
//   shim_probe <step> ...      steps: arm, disarm, create:P, read:P, append:P, pipe, stdout,
//                              fsync-folder:P, rename:A:B, renameat2:A:B, unlink:P, mkdir:P,
//                              rmdir:P, remove:P, fopen:P, child:P
// The fault suite's own test runs it with the shim preloaded to see what the shim counts, fails
// and kills.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/stat.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(':', start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

void call_shim(const char* name) {
  auto hook = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, name));
  if (hook) hook();
}

// 0 on success, else the errno of the failing call.
int run_step(const std::vector<std::string>& step) {
  const std::string& what = step[0];
  const char* a = step.size() > 1 ? step[1].c_str() : "";
  const char* b = step.size() > 2 ? step[2].c_str() : "";
  auto result = [](long rc) { return rc < 0 ? errno : 0; };
  if (what == "arm") return call_shim("qor_fault_arm"), 0;
  if (what == "disarm") return call_shim("qor_fault_disarm"), 0;
  if (what == "create") {
    int fd = ::open(a, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
    return result(fd);
  }
  if (what == "read") {
    int fd = ::open(a, O_RDONLY);
    if (fd >= 0) ::close(fd);
    return result(fd);
  }
  if (what == "append") {
    int fd = ::open(a, O_RDONLY | O_APPEND);  // not for writing: uncounted
    int wfd = ::open(a, O_WRONLY | O_APPEND);  // counted
    if (fd >= 0) ::close(fd);
    if (wfd < 0) return errno;
    int rc = result(::write(wfd, "x", 1));
    ::close(wfd);
    return rc;
  }
  if (what == "pipe") {
    int fds[2];
    if (::pipe(fds) != 0) return errno;
    int rc = result(::write(fds[1], "x", 1));
    ::close(fds[0]);
    ::close(fds[1]);
    return rc;
  }
  if (what == "stdout") return result(::write(STDOUT_FILENO, "", 0));
  if (what == "fsync-folder") {
    int fd = ::open(a, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    int rc = result(::fsync(fd));
    ::close(fd);
    return rc;
  }
  if (what == "rename") return result(::rename(a, b));
  if (what == "renameat2") return result(::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
  if (what == "unlink") return result(::unlink(a));
  if (what == "mkdir") return result(::mkdir(a, 0755));
  if (what == "rmdir") return result(::rmdir(a));
  if (what == "remove") return result(std::remove(a));
  if (what == "fopen") {
    FILE* f = std::fopen(a, "w");
    if (f == nullptr) return errno;
    std::fputs("through stdio", f);
    std::fclose(f);
    return 0;
  }
  if (what == "child") {
    // A child inherits the preloaded shim but starts unarmed: its writes neither count nor fail.
    std::string script = std::string("echo child > '") + a + "'";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
    if (rc != 0) return rc;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
  }
  std::fprintf(stderr, "no step %s\n", what.c_str());
  return EINVAL;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    int error = run_step(split(argv[i]));
    std::printf("%s %s\n", split(argv[i])[0].c_str(), error == 0 ? "ok" : strerrorname_np(error));
    std::fflush(stdout);
  }
  return 0;
}
