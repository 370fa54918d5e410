// A small LD_PRELOAD library that makes one write-like system call of a process fail, or ends
// the process at it, so the fault tests see what the launcher leaves on disk when a disk fills
// up, a disk reports an I/O error, or the power goes at that very call.
//
// It stays inert until the process calls qor_fault_arm() (found with dlsym), so the test's own
// set-up is never counted; child processes start inert whatever they inherit. Once armed it
// counts every write-like call on a regular file or folder and acts on the one numbered
// QOR_FAULT_AT:
//   QOR_FAULT_ACTION  ENOSPC or EIO: that call fails with this error and does nothing;
//                     KILL: the process gets SIGKILL instead of making the call;
//                     anything else (or unset): calls are only counted.
//   QOR_FAULT_REPORT  a file that gets a "hit N call target" line when the call is reached
//                     (written before acting, so it survives the kill) and a "calls N" line
//                     when qor_fault_disarm() is called.
//   QOR_FAULT_TRACE   optional: a file that gets one "N call target" line per counted call.
//
// Counted: open/openat/creat/fopen/mkstemp for writing, write/pwrite/writev/pwritev on regular
// files, fsync/fdatasync (files and folders), ftruncate/truncate/fallocate, copy_file_range and
// sendfile into regular files, rename/renameat/renameat2, unlink/unlinkat/rmdir/remove,
// mkdir/mkdirat/mkdtemp, link/symlink, and the same calls made through syscall(). Writes to the
// standard streams and to pipes or sockets are not counted.
//
// What it cannot see: calls glibc makes internally (the writes of fwrite/fprintf/fclose through
// a FILE, the unlink inside remove() is counted once as remove), and raw system call
// instructions that do not go through libc.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum action { COUNT_ONLY, FAIL_ENOSPC, FAIL_EIO, KILL };

static atomic_int armed;
static atomic_long calls;
static long target;
static enum action action = COUNT_ONLY;
static char report_path[4096];
static char trace_path[4096];

// The next definition of a libc function, past this library.
#define REAL(name) real_##name
#define DEFINE_REAL(ret, name, ...)                                      \
  static ret (*real_##name)(__VA_ARGS__);                                \
  static ret (*get_##name(void))(__VA_ARGS__) {                          \
    if (real_##name == NULL) real_##name = dlsym(RTLD_NEXT, #name);      \
    return real_##name;                                                  \
  }

DEFINE_REAL(int, open, const char*, int, ...)
DEFINE_REAL(int, open64, const char*, int, ...)
DEFINE_REAL(int, __open_2, const char*, int)
DEFINE_REAL(int, __open64_2, const char*, int)
DEFINE_REAL(int, openat, int, const char*, int, ...)
DEFINE_REAL(int, openat64, int, const char*, int, ...)
DEFINE_REAL(int, __openat_2, int, const char*, int)
DEFINE_REAL(int, __openat64_2, int, const char*, int)
DEFINE_REAL(int, creat, const char*, mode_t)
DEFINE_REAL(int, creat64, const char*, mode_t)
DEFINE_REAL(FILE*, fopen, const char*, const char*)
DEFINE_REAL(FILE*, fopen64, const char*, const char*)
DEFINE_REAL(FILE*, freopen, const char*, const char*, FILE*)
DEFINE_REAL(FILE*, freopen64, const char*, const char*, FILE*)
DEFINE_REAL(int, mkstemp, char*)
DEFINE_REAL(int, mkstemp64, char*)
DEFINE_REAL(int, mkostemp, char*, int)
DEFINE_REAL(int, mkostemp64, char*, int)
DEFINE_REAL(int, mkstemps, char*, int)
DEFINE_REAL(int, mkostemps, char*, int, int)
DEFINE_REAL(char*, mkdtemp, char*)
DEFINE_REAL(ssize_t, write, int, const void*, size_t)
DEFINE_REAL(ssize_t, pwrite, int, const void*, size_t, off_t)
DEFINE_REAL(ssize_t, pwrite64, int, const void*, size_t, off64_t)
DEFINE_REAL(ssize_t, writev, int, const struct iovec*, int)
DEFINE_REAL(ssize_t, pwritev, int, const struct iovec*, int, off_t)
DEFINE_REAL(ssize_t, pwritev64, int, const struct iovec*, int, off64_t)
DEFINE_REAL(ssize_t, pwritev2, int, const struct iovec*, int, off_t, int)
DEFINE_REAL(int, fsync, int)
DEFINE_REAL(int, fdatasync, int)
DEFINE_REAL(int, ftruncate, int, off_t)
DEFINE_REAL(int, ftruncate64, int, off64_t)
DEFINE_REAL(int, truncate, const char*, off_t)
DEFINE_REAL(int, truncate64, const char*, off64_t)
DEFINE_REAL(int, fallocate, int, int, off_t, off_t)
DEFINE_REAL(int, fallocate64, int, int, off64_t, off64_t)
DEFINE_REAL(int, posix_fallocate, int, off_t, off_t)
DEFINE_REAL(int, posix_fallocate64, int, off64_t, off64_t)
DEFINE_REAL(ssize_t, copy_file_range, int, off64_t*, int, off64_t*, size_t, unsigned int)
DEFINE_REAL(ssize_t, sendfile, int, int, off_t*, size_t)
DEFINE_REAL(ssize_t, sendfile64, int, int, off64_t*, size_t)
DEFINE_REAL(int, rename, const char*, const char*)
DEFINE_REAL(int, renameat, int, const char*, int, const char*)
DEFINE_REAL(int, renameat2, int, const char*, int, const char*, unsigned int)
DEFINE_REAL(int, unlink, const char*)
DEFINE_REAL(int, unlinkat, int, const char*, int)
DEFINE_REAL(int, rmdir, const char*)
DEFINE_REAL(int, remove, const char*)
DEFINE_REAL(int, mkdir, const char*, mode_t)
DEFINE_REAL(int, mkdirat, int, const char*, mode_t)
DEFINE_REAL(int, link, const char*, const char*)
DEFINE_REAL(int, linkat, int, const char*, int, const char*, int)
DEFINE_REAL(int, symlink, const char*, const char*)
DEFINE_REAL(int, symlinkat, const char*, int, const char*)
DEFINE_REAL(long, syscall, long, ...)

// ---- Reporting ---------------------------------------------------------------------------------

// Appends one line to a file with the real calls, so the shim never counts its own writes.
static void append_line(const char* path, const char* line) {
  if (path[0] == '\0') return;
  int fd = get_open()(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t length = strlen(line);
  (void)!get_write()(fd, line, length);
  close(fd);
}

// What a descriptor refers to, for the report: its path as the system names it.
static void describe_fd(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n < 0) n = snprintf(out, size, "fd %d", fd);
  out[n] = '\0';
}

static void describe_at(int dirfd, const char* path, char* out, size_t size) {
  if (path == NULL) path = "";
  if (dirfd == AT_FDCWD || path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char folder[4096];
  describe_fd(dirfd, folder, sizeof folder);
  snprintf(out, size, "%s/%s", folder, path);
}

// Counts one write-like call and says whether it is the one to fail. For the kill action this
// does not return.
static int hit(const char* call, const char* first, const char* second) {
  if (!atomic_load(&armed)) return 0;
  long n = atomic_fetch_add(&calls, 1) + 1;
  char line[9000];
  if (trace_path[0] != '\0') {
    snprintf(line, sizeof line, "%ld %s %s%s%s\n", n, call, first, second ? " -> " : "", second ? second : "");
    append_line(trace_path, line);
  }
  if (n != target || action == COUNT_ONLY) return 0;
  snprintf(line, sizeof line, "hit %ld %s %s%s%s\n", n, call, first, second ? " -> " : "", second ? second : "");
  append_line(report_path, line);
  if (action == KILL) {
    kill(getpid(), SIGKILL);
    for (;;) pause();
  }
  errno = action == FAIL_ENOSPC ? ENOSPC : EIO;
  return 1;
}

static int hit_path(const char* call, const char* path) { return hit(call, path ? path : "", NULL); }

static int hit_at(const char* call, int dirfd, const char* path) {
  if (!atomic_load(&armed)) return 0;
  char where[4096];
  describe_at(dirfd, path, where, sizeof where);
  return hit(call, where, NULL);
}

static int hit_two_at(const char* call, int from_dir, const char* from, int to_dir, const char* to) {
  if (!atomic_load(&armed)) return 0;
  char a[4096], b[4096];
  describe_at(from_dir, from, a, sizeof a);
  describe_at(to_dir, to, b, sizeof b);
  return hit(call, a, b);
}

// Only calls that change a regular file (or, for the flushes, a folder) count; the standard
// streams, pipes and sockets do not.
static int hit_fd(const char* call, int fd, int folders_too) {
  if (!atomic_load(&armed) || fd <= 2) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  if (!S_ISREG(st.st_mode) && !(folders_too && S_ISDIR(st.st_mode))) return 0;
  char where[4096];
  describe_fd(fd, where, sizeof where);
  return hit(call, where, NULL);
}

static int opens_for_writing(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static int needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

static int mode_writes(const char* mode) { return mode != NULL && strpbrk(mode, "wa+") != NULL; }

// ---- Control -----------------------------------------------------------------------------------

static void copy_env(const char* name, char* out, size_t size) {
  const char* value = getenv(name);
  snprintf(out, size, "%s", value ? value : "");
}

EXPORT void qor_fault_arm(void) {
  const char* at = getenv("QOR_FAULT_AT");
  const char* what = getenv("QOR_FAULT_ACTION");
  target = at ? atol(at) : 0;
  action = COUNT_ONLY;
  if (what && strcmp(what, "ENOSPC") == 0) action = FAIL_ENOSPC;
  if (what && strcmp(what, "EIO") == 0) action = FAIL_EIO;
  if (what && strcmp(what, "KILL") == 0) action = KILL;
  copy_env("QOR_FAULT_REPORT", report_path, sizeof report_path);
  copy_env("QOR_FAULT_TRACE", trace_path, sizeof trace_path);
  atomic_store(&calls, 0);
  atomic_store(&armed, 1);
}

EXPORT void qor_fault_disarm(void) {
  if (!atomic_exchange(&armed, 0)) return;
  char line[64];
  snprintf(line, sizeof line, "calls %ld\n", atomic_load(&calls));
  append_line(report_path, line);
}

// ---- Opening -----------------------------------------------------------------------------------

#define OPEN_LIKE(name)                                          \
  EXPORT int name(const char* path, int flags, ...) {            \
    mode_t mode = 0;                                             \
    if (needs_mode(flags)) {                                     \
      va_list args;                                              \
      va_start(args, flags);                                     \
      mode = va_arg(args, mode_t);                               \
      va_end(args);                                              \
    }                                                            \
    if (opens_for_writing(flags) && hit_path(#name, path)) return -1; \
    return get_##name()(path, flags, mode);                      \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                             \
  EXPORT int name(int dirfd, const char* path, int flags, ...) {      \
    mode_t mode = 0;                                                  \
    if (needs_mode(flags)) {                                          \
      va_list args;                                                   \
      va_start(args, flags);                                          \
      mode = va_arg(args, mode_t);                                    \
      va_end(args);                                                   \
    }                                                                 \
    if (opens_for_writing(flags) && hit_at(#name, dirfd, path)) return -1; \
    return get_##name()(dirfd, path, flags, mode);                    \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

EXPORT int __open_2(const char* path, int flags) {
  if (opens_for_writing(flags) && hit_path("open", path)) return -1;
  return get___open_2()(path, flags);
}
EXPORT int __open64_2(const char* path, int flags) {
  if (opens_for_writing(flags) && hit_path("open", path)) return -1;
  return get___open64_2()(path, flags);
}
EXPORT int __openat_2(int dirfd, const char* path, int flags) {
  if (opens_for_writing(flags) && hit_at("openat", dirfd, path)) return -1;
  return get___openat_2()(dirfd, path, flags);
}
EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
  if (opens_for_writing(flags) && hit_at("openat", dirfd, path)) return -1;
  return get___openat64_2()(dirfd, path, flags);
}

EXPORT int creat(const char* path, mode_t mode) {
  if (hit_path("creat", path)) return -1;
  return get_creat()(path, mode);
}
EXPORT int creat64(const char* path, mode_t mode) {
  if (hit_path("creat", path)) return -1;
  return get_creat64()(path, mode);
}

EXPORT FILE* fopen(const char* path, const char* mode) {
  if (mode_writes(mode) && hit_path("fopen", path)) return NULL;
  return get_fopen()(path, mode);
}
EXPORT FILE* fopen64(const char* path, const char* mode) {
  if (mode_writes(mode) && hit_path("fopen", path)) return NULL;
  return get_fopen64()(path, mode);
}
EXPORT FILE* freopen(const char* path, const char* mode, FILE* stream) {
  if (mode_writes(mode) && hit_path("freopen", path)) return NULL;
  return get_freopen()(path, mode, stream);
}
EXPORT FILE* freopen64(const char* path, const char* mode, FILE* stream) {
  if (mode_writes(mode) && hit_path("freopen", path)) return NULL;
  return get_freopen64()(path, mode, stream);
}

EXPORT int mkstemp(char* pattern) {
  if (hit_path("mkstemp", pattern)) return -1;
  return get_mkstemp()(pattern);
}
EXPORT int mkstemp64(char* pattern) {
  if (hit_path("mkstemp", pattern)) return -1;
  return get_mkstemp64()(pattern);
}
EXPORT int mkostemp(char* pattern, int flags) {
  if (hit_path("mkostemp", pattern)) return -1;
  return get_mkostemp()(pattern, flags);
}
EXPORT int mkostemp64(char* pattern, int flags) {
  if (hit_path("mkostemp", pattern)) return -1;
  return get_mkostemp64()(pattern, flags);
}
EXPORT int mkstemps(char* pattern, int suffix) {
  if (hit_path("mkstemps", pattern)) return -1;
  return get_mkstemps()(pattern, suffix);
}
EXPORT int mkostemps(char* pattern, int suffix, int flags) {
  if (hit_path("mkostemps", pattern)) return -1;
  return get_mkostemps()(pattern, suffix, flags);
}
EXPORT char* mkdtemp(char* pattern) {
  if (hit_path("mkdtemp", pattern)) return NULL;
  return get_mkdtemp()(pattern);
}

// ---- Writing and flushing ----------------------------------------------------------------------

EXPORT ssize_t write(int fd, const void* buffer, size_t size) {
  if (hit_fd("write", fd, 0)) return -1;
  return get_write()(fd, buffer, size);
}
EXPORT ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (hit_fd("pwrite", fd, 0)) return -1;
  return get_pwrite()(fd, buffer, size, offset);
}
EXPORT ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  if (hit_fd("pwrite", fd, 0)) return -1;
  return get_pwrite64()(fd, buffer, size, offset);
}
EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (hit_fd("writev", fd, 0)) return -1;
  return get_writev()(fd, iov, count);
}
EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  if (hit_fd("pwritev", fd, 0)) return -1;
  return get_pwritev()(fd, iov, count, offset);
}
EXPORT ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset) {
  if (hit_fd("pwritev", fd, 0)) return -1;
  return get_pwritev64()(fd, iov, count, offset);
}
EXPORT ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
  if (hit_fd("pwritev2", fd, 0)) return -1;
  return get_pwritev2()(fd, iov, count, offset, flags);
}
EXPORT int fsync(int fd) {
  if (hit_fd("fsync", fd, 1)) return -1;
  return get_fsync()(fd);
}
EXPORT int fdatasync(int fd) {
  if (hit_fd("fdatasync", fd, 1)) return -1;
  return get_fdatasync()(fd);
}
EXPORT int ftruncate(int fd, off_t length) {
  if (hit_fd("ftruncate", fd, 0)) return -1;
  return get_ftruncate()(fd, length);
}
EXPORT int ftruncate64(int fd, off64_t length) {
  if (hit_fd("ftruncate", fd, 0)) return -1;
  return get_ftruncate64()(fd, length);
}
EXPORT int truncate(const char* path, off_t length) {
  if (hit_path("truncate", path)) return -1;
  return get_truncate()(path, length);
}
EXPORT int truncate64(const char* path, off64_t length) {
  if (hit_path("truncate", path)) return -1;
  return get_truncate64()(path, length);
}
EXPORT int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (hit_fd("fallocate", fd, 0)) return -1;
  return get_fallocate()(fd, mode, offset, length);
}
EXPORT int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  if (hit_fd("fallocate", fd, 0)) return -1;
  return get_fallocate64()(fd, mode, offset, length);
}
// posix_fallocate reports its error as the return value, not in errno.
EXPORT int posix_fallocate(int fd, off_t offset, off_t length) {
  if (hit_fd("posix_fallocate", fd, 0)) return errno;
  return get_posix_fallocate()(fd, offset, length);
}
EXPORT int posix_fallocate64(int fd, off64_t offset, off64_t length) {
  if (hit_fd("posix_fallocate", fd, 0)) return errno;
  return get_posix_fallocate64()(fd, offset, length);
}
EXPORT ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                               unsigned int flags) {
  if (hit_fd("copy_file_range", out, 0)) return -1;
  return get_copy_file_range()(in, in_offset, out, out_offset, size, flags);
}
EXPORT ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  if (hit_fd("sendfile", out, 0)) return -1;
  return get_sendfile()(out, in, offset, size);
}
EXPORT ssize_t sendfile64(int out, int in, off64_t* offset, size_t size) {
  if (hit_fd("sendfile", out, 0)) return -1;
  return get_sendfile64()(out, in, offset, size);
}

// ---- Names in folders --------------------------------------------------------------------------

EXPORT int rename(const char* from, const char* to) {
  if (hit_two_at("rename", AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return get_rename()(from, to);
}
EXPORT int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (hit_two_at("renameat", from_dir, from, to_dir, to)) return -1;
  return get_renameat()(from_dir, from, to_dir, to);
}
EXPORT int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (hit_two_at("renameat2", from_dir, from, to_dir, to)) return -1;
  return get_renameat2()(from_dir, from, to_dir, to, flags);
}
EXPORT int unlink(const char* path) {
  if (hit_path("unlink", path)) return -1;
  return get_unlink()(path);
}
EXPORT int unlinkat(int dirfd, const char* path, int flags) {
  if (hit_at("unlinkat", dirfd, path)) return -1;
  return get_unlinkat()(dirfd, path, flags);
}
EXPORT int rmdir(const char* path) {
  if (hit_path("rmdir", path)) return -1;
  return get_rmdir()(path);
}
EXPORT int remove(const char* path) {
  if (hit_path("remove", path)) return -1;
  return get_remove()(path);
}
EXPORT int mkdir(const char* path, mode_t mode) {
  if (hit_path("mkdir", path)) return -1;
  return get_mkdir()(path, mode);
}
EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (hit_at("mkdirat", dirfd, path)) return -1;
  return get_mkdirat()(dirfd, path, mode);
}
EXPORT int link(const char* from, const char* to) {
  if (hit_two_at("link", AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return get_link()(from, to);
}
EXPORT int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (hit_two_at("linkat", from_dir, from, to_dir, to)) return -1;
  return get_linkat()(from_dir, from, to_dir, to, flags);
}
EXPORT int symlink(const char* target_text, const char* path) {
  if (hit_path("symlink", path)) return -1;
  return get_symlink()(target_text, path);
}
EXPORT int symlinkat(const char* target_text, int dirfd, const char* path) {
  if (hit_at("symlinkat", dirfd, path)) return -1;
  return get_symlinkat()(target_text, dirfd, path);
}

// ---- Raw system calls --------------------------------------------------------------------------

// Code that calls syscall() directly (renameat2 before glibc had a wrapper, for one) is seen too.
EXPORT long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  // Named "syscall:{call}" in the trace, one word like every other call name.
  int fail = 0;
  switch (number) {
    case SYS_open:
      fail = opens_for_writing((int)a[1]) && hit_path("syscall:open", (const char*)a[0]);
      break;
    case SYS_openat:
      fail = opens_for_writing((int)a[2]) && hit_at("syscall:openat", (int)a[0], (const char*)a[1]);
      break;
    case SYS_creat:
      fail = hit_path("syscall:creat", (const char*)a[0]);
      break;
    case SYS_write:
      fail = hit_fd("syscall:write", (int)a[0], 0);
      break;
    case SYS_pwrite64:
      fail = hit_fd("syscall:pwrite64", (int)a[0], 0);
      break;
    case SYS_writev:
      fail = hit_fd("syscall:writev", (int)a[0], 0);
      break;
    case SYS_pwritev:
      fail = hit_fd("syscall:pwritev", (int)a[0], 0);
      break;
    case SYS_pwritev2:
      fail = hit_fd("syscall:pwritev2", (int)a[0], 0);
      break;
    case SYS_ftruncate:
      fail = hit_fd("syscall:ftruncate", (int)a[0], 0);
      break;
    case SYS_fallocate:
      fail = hit_fd("syscall:fallocate", (int)a[0], 0);
      break;
    case SYS_fsync:
      fail = hit_fd("syscall:fsync", (int)a[0], 1);
      break;
    case SYS_fdatasync:
      fail = hit_fd("syscall:fdatasync", (int)a[0], 1);
      break;
    case SYS_copy_file_range:
      fail = hit_fd("syscall:copy_file_range", (int)a[2], 0);
      break;
    case SYS_sendfile:
      fail = hit_fd("syscall:sendfile", (int)a[0], 0);
      break;
    case SYS_rename:
      fail = hit_two_at("syscall:rename", AT_FDCWD, (const char*)a[0], AT_FDCWD, (const char*)a[1]);
      break;
    case SYS_renameat:
      fail = hit_two_at("syscall:renameat", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
      break;
    case SYS_renameat2:
      fail = hit_two_at("syscall:renameat2", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
      break;
    case SYS_unlink:
      fail = hit_path("syscall:unlink", (const char*)a[0]);
      break;
    case SYS_rmdir:
      fail = hit_path("syscall:rmdir", (const char*)a[0]);
      break;
    case SYS_mkdir:
      fail = hit_path("syscall:mkdir", (const char*)a[0]);
      break;
    case SYS_unlinkat:
      fail = hit_at("syscall:unlinkat", (int)a[0], (const char*)a[1]);
      break;
    case SYS_mkdirat:
      fail = hit_at("syscall:mkdirat", (int)a[0], (const char*)a[1]);
      break;
    default:
      break;
  }
  if (fail) return -1;
  return get_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
