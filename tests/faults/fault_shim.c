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
//   QOR_FAULT_NO_EXCHANGE  when set, renameat2 with RENAME_EXCHANGE fails with EINVAL and
//                     does nothing, as on a volume without the one-step swap (vfat); not counted.
//   QOR_FAULT_RECORD  optional: a file that gets the power-cut record: every write-like call
//                     that changed the disk, after it returned, with what it changed (the bytes
//                     of a write, read back from the file; the inode of a file; both names of a
//                     rename). Children record too, for as long as the process that armed the
//                     shim stays armed (it keeps a "{record}.armed" file meanwhile), and they
//                     never count or act. The format is described at record_event below.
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
#define DEFINE_REAL(ret, name, ...)                                 \
  static ret (*real_##name)(__VA_ARGS__);                           \
  static ret (*get_##name(void))(__VA_ARGS__) {                     \
    if (real_##name == NULL) real_##name = dlsym(RTLD_NEXT, #name); \
    return real_##name;                                             \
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
DEFINE_REAL(int, chmod, const char*, mode_t)
DEFINE_REAL(int, fchmod, int, mode_t)
DEFINE_REAL(int, fchmodat, int, const char*, mode_t, int)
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

// ---- The power-cut record ----------------------------------------------------------------------

// One event per line, fields separated by tabs, paths absolute as the call named them (not
// normalised); a write's bytes follow its line, then a newline:
//   C ino mode path        a new regular file was made under path
//   M ino mode path        a new folder was made under path
//   W ino offset length path  followed by the `length` bytes the file now holds there
//   T ino size path        the file's size was set (a truncation, an allocation)
//   P ino mode path        the file's or folder's permission bits were set
//   S ino kind path        the file (kind f) or folder (kind d) was flushed to the disk
//   R from to              a rename;  X a b  the two names traded places in one step
//   U path                 a name other than a folder's was removed;  D path  a folder was
//   L from to              a second name for a file;  Y target path  a symbolic link was made
// Each event is one write to a file opened for appending, so the threads and processes that
// record at once never interleave within an event. An event is written after its call returned:
// only what happened is recorded, in the order it happened.
static atomic_int recording;
static int record_fd = -1;
static char record_path[4096];

static int recording_now(void) { return atomic_load(&recording); }

static void record_raw(const char* bytes, size_t length) {
  if (record_fd < 0) return;
  (void)!get_write()(record_fd, bytes, length);
}

static void record_event(const char* format, ...) {
  char line[9000];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if ((size_t)n > sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  record_raw(line, (size_t)n);
}

// The absolute form of a path given to a call relative to a folder or to the working folder.
static void absolute_at(int dirfd, const char* path, char* out, size_t size) {
  if (path == NULL) path = "";
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char folder[4096];
  if (dirfd == AT_FDCWD) {
    if (getcwd(folder, sizeof folder) == NULL) snprintf(folder, sizeof folder, ".");
  } else {
    describe_fd(dirfd, folder, sizeof folder);
  }
  snprintf(out, size, "%s/%s", folder, path);
}

static int exists_at(int dirfd, const char* path, struct stat* st) {
  return fstatat(dirfd, path, st, AT_SYMLINK_NOFOLLOW) == 0;
}

// After an open for writing: a new file is recorded as made, an existing one cut to nothing by
// O_TRUNC as truncated.
static void record_open(int fd, int existed, int flags) {
  if (!recording_now() || fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  char where[4096];
  describe_fd(fd, where, sizeof where);
  if (!existed) {
    record_event("C\t%llu\t%o\t%s", (unsigned long long)st.st_ino, (unsigned)(st.st_mode & 07777), where);
  } else if (flags & O_TRUNC) {
    record_event("T\t%llu\t0\t%s", (unsigned long long)st.st_ino, where);
  }
}

// After a write of `length` bytes at `offset`: the bytes the file holds there now, read back
// through a second descriptor, so that writes from memory and copies the kernel made alike are
// recorded with their bytes.
static void record_write(int fd, long long offset, long long length) {
  if (!recording_now() || length <= 0 || offset < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  char where[4096];
  describe_fd(fd, where, sizeof where);
  char header[4300];
  int head = snprintf(header, sizeof header, "W\t%llu\t%lld\t%lld\t%s\n", (unsigned long long)st.st_ino, offset, length,
                      where);
  if (head < 0 || (size_t)head >= sizeof header) return;
  char* event = malloc((size_t)head + (size_t)length + 1);
  if (event == NULL) return;
  memcpy(event, header, (size_t)head);
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int reader = get_open()(self, O_RDONLY | O_CLOEXEC);
  long long got = 0;
  if (reader >= 0) {
    while (got < length) {
      ssize_t n = pread(reader, event + head + got, (size_t)(length - got), offset + got);
      if (n <= 0) break;
      got += n;
    }
    close(reader);
  }
  // Unreadable bytes are recorded as zeros; the driver's check of the whole record shows it.
  if (got < length) memset(event + head + got, 0, (size_t)(length - got));
  event[head + length] = '\n';
  record_raw(event, (size_t)head + (size_t)length + 1);
  free(event);
}

// After a write through the file position: the bytes end where the position is now.
static void record_positioned_write(int fd, long long length) {
  if (!recording_now() || length <= 0) return;
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end >= 0) record_write(fd, (long long)end - length, length);
}

static void record_fd_event(char kind, int fd) {
  if (!recording_now() || fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) return;
  char where[4096];
  describe_fd(fd, where, sizeof where);
  switch (kind) {
    case 'S':
      record_event("S\t%llu\t%c\t%s", (unsigned long long)st.st_ino, S_ISDIR(st.st_mode) ? 'd' : 'f', where);
      break;
    case 'T':
      if (S_ISREG(st.st_mode))
        record_event("T\t%llu\t%lld\t%s", (unsigned long long)st.st_ino, (long long)st.st_size, where);
      break;
    case 'P':
      record_event("P\t%llu\t%o\t%s", (unsigned long long)st.st_ino, (unsigned)(st.st_mode & 07777), where);
      break;
  }
}

// Events about a name: the inode is looked up again by the name, after the call.
static void record_path_event(char kind, int dirfd, const char* path) {
  if (!recording_now()) return;
  char where[4096];
  absolute_at(dirfd, path, where, sizeof where);
  struct stat st;
  switch (kind) {
    case 'M':
      if (exists_at(AT_FDCWD, where, &st)) {
        record_event("M\t%llu\t%o\t%s", (unsigned long long)st.st_ino, (unsigned)(st.st_mode & 07777), where);
      }
      break;
    case 'T':
      if (stat(where, &st) == 0 && S_ISREG(st.st_mode)) {
        record_event("T\t%llu\t%lld\t%s", (unsigned long long)st.st_ino, (long long)st.st_size, where);
      }
      break;
    case 'P':
      if (stat(where, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        record_event("P\t%llu\t%o\t%s", (unsigned long long)st.st_ino, (unsigned)(st.st_mode & 07777), where);
      }
      break;
    default:  // U, D
      record_event("%c\t%s", kind, where);
      break;
  }
}

static void record_two_paths(char kind, int from_dir, const char* from, int to_dir, const char* to) {
  if (!recording_now()) return;
  char a[4096], b[4096];
  absolute_at(from_dir, from, a, sizeof a);
  absolute_at(to_dir, to, b, sizeof b);
  record_event("%c\t%s\t%s", kind, a, b);
}

static void record_symlink(const char* target_text, int dirfd, const char* path) {
  if (!recording_now()) return;
  char where[4096];
  absolute_at(dirfd, path, where, sizeof where);
  record_event("Y\t%s\t%s", target_text, where);
}

static void start_recording(void) {
  if (record_path[0] == '\0') return;
  record_fd = get_open()(record_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (record_fd >= 0) atomic_store(&recording, 1);
}

static void armed_marker(char* out, size_t size) { snprintf(out, size, "%s.armed", record_path); }

// A child of an armed process (a tool the operation runs) records from its first call on, and
// never counts or acts: its calls are part of what the operation leaves on the disk.
__attribute__((constructor)) static void record_in_child(void) {
  const char* record = getenv("QOR_FAULT_RECORD");
  if (record == NULL || record[0] == '\0') return;
  snprintf(record_path, sizeof record_path, "%s", record);
  char marker[4200];
  armed_marker(marker, sizeof marker);
  if (access(marker, F_OK) == 0) start_recording();
}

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
  copy_env("QOR_FAULT_RECORD", record_path, sizeof record_path);
  if (record_path[0] != '\0' && !recording_now()) {
    char marker[4200];
    armed_marker(marker, sizeof marker);
    int fd = get_open()(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    start_recording();
  }
  atomic_store(&calls, 0);
  atomic_store(&armed, 1);
}

EXPORT void qor_fault_disarm(void) {
  if (!atomic_exchange(&armed, 0)) return;
  if (recording_now()) {
    atomic_store(&recording, 0);
    char marker[4200];
    armed_marker(marker, sizeof marker);
    get_unlink()(marker);
    close(record_fd);
    record_fd = -1;
  }
  char line[64];
  snprintf(line, sizeof line, "calls %ld\n", atomic_load(&calls));
  append_line(report_path, line);
}

// ---- Opening -----------------------------------------------------------------------------------

// Whether the name stood before an open that may make it: only asked while recording.
static int existed_before(int dirfd, const char* path) {
  struct stat st;
  return !recording_now() || exists_at(dirfd, path, &st);
}

#define OPEN_LIKE(name)                                                    \
  EXPORT int name(const char* path, int flags, ...) {                      \
    mode_t mode = 0;                                                       \
    if (needs_mode(flags)) {                                               \
      va_list args;                                                        \
      va_start(args, flags);                                               \
      mode = va_arg(args, mode_t);                                         \
      va_end(args);                                                        \
    }                                                                      \
    if (!opens_for_writing(flags)) return get_##name()(path, flags, mode); \
    if (hit_path(#name, path)) return -1;                                  \
    int existed = existed_before(AT_FDCWD, path);                          \
    int fd = get_##name()(path, flags, mode);                              \
    record_open(fd, existed, flags);                                       \
    return fd;                                                             \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                         \
  EXPORT int name(int dirfd, const char* path, int flags, ...) {                  \
    mode_t mode = 0;                                                              \
    if (needs_mode(flags)) {                                                      \
      va_list args;                                                               \
      va_start(args, flags);                                                      \
      mode = va_arg(args, mode_t);                                                \
      va_end(args);                                                               \
    }                                                                             \
    if (!opens_for_writing(flags)) return get_##name()(dirfd, path, flags, mode); \
    if (hit_at(#name, dirfd, path)) return -1;                                    \
    int existed = existed_before(dirfd, path);                                    \
    int fd = get_##name()(dirfd, path, flags, mode);                              \
    record_open(fd, existed, flags);                                              \
    return fd;                                                                    \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

#define OPEN_2_LIKE(name, shown)                                     \
  EXPORT int name(const char* path, int flags) {                     \
    if (!opens_for_writing(flags)) return get_##name()(path, flags); \
    if (hit_path(shown, path)) return -1;                            \
    int existed = existed_before(AT_FDCWD, path);                    \
    int fd = get_##name()(path, flags);                              \
    record_open(fd, existed, flags);                                 \
    return fd;                                                       \
  }
OPEN_2_LIKE(__open_2, "open")
OPEN_2_LIKE(__open64_2, "open")

#define OPENAT_2_LIKE(name, shown)                                          \
  EXPORT int name(int dirfd, const char* path, int flags) {                 \
    if (!opens_for_writing(flags)) return get_##name()(dirfd, path, flags); \
    if (hit_at(shown, dirfd, path)) return -1;                              \
    int existed = existed_before(dirfd, path);                              \
    int fd = get_##name()(dirfd, path, flags);                              \
    record_open(fd, existed, flags);                                        \
    return fd;                                                              \
  }
OPENAT_2_LIKE(__openat_2, "openat")
OPENAT_2_LIKE(__openat64_2, "openat")

#define CREAT_LIKE(name)                           \
  EXPORT int name(const char* path, mode_t mode) { \
    if (hit_path("creat", path)) return -1;        \
    int existed = existed_before(AT_FDCWD, path);  \
    int fd = get_##name()(path, mode);             \
    record_open(fd, existed, O_CREAT | O_TRUNC);   \
    return fd;                                     \
  }
CREAT_LIKE(creat)
CREAT_LIKE(creat64)

#define FOPEN_LIKE(name, shown)                                                         \
  EXPORT FILE* name(const char* path, const char* mode) {                               \
    if (!mode_writes(mode)) return get_##name()(path, mode);                            \
    if (hit_path(shown, path)) return NULL;                                             \
    int existed = existed_before(AT_FDCWD, path);                                       \
    FILE* file = get_##name()(path, mode);                                              \
    if (file != NULL) record_open(fileno(file), existed, mode[0] == 'w' ? O_TRUNC : 0); \
    return file;                                                                        \
  }
FOPEN_LIKE(fopen, "fopen")
FOPEN_LIKE(fopen64, "fopen")

#define FREOPEN_LIKE(name)                                                              \
  EXPORT FILE* name(const char* path, const char* mode, FILE* stream) {                 \
    if (!mode_writes(mode)) return get_##name()(path, mode, stream);                    \
    if (hit_path("freopen", path)) return NULL;                                         \
    int existed = path == NULL || existed_before(AT_FDCWD, path);                       \
    FILE* file = get_##name()(path, mode, stream);                                      \
    if (file != NULL) record_open(fileno(file), existed, mode[0] == 'w' ? O_TRUNC : 0); \
    return file;                                                                        \
  }
FREOPEN_LIKE(freopen)
FREOPEN_LIKE(freopen64)

// The mkstemp family always makes a new file.
#define MKSTEMP_LIKE(name, shown, params, args) \
  EXPORT int name params {                      \
    if (hit_path(shown, pattern)) return -1;    \
    int fd = get_##name() args;                 \
    record_open(fd, 0, 0);                      \
    return fd;                                  \
  }
MKSTEMP_LIKE(mkstemp, "mkstemp", (char* pattern), (pattern))
MKSTEMP_LIKE(mkstemp64, "mkstemp", (char* pattern), (pattern))
MKSTEMP_LIKE(mkostemp, "mkostemp", (char* pattern, int flags), (pattern, flags))
MKSTEMP_LIKE(mkostemp64, "mkostemp", (char* pattern, int flags), (pattern, flags))
MKSTEMP_LIKE(mkstemps, "mkstemps", (char* pattern, int suffix), (pattern, suffix))
MKSTEMP_LIKE(mkostemps, "mkostemps", (char* pattern, int suffix, int flags), (pattern, suffix, flags))

EXPORT char* mkdtemp(char* pattern) {
  if (hit_path("mkdtemp", pattern)) return NULL;
  char* made = get_mkdtemp()(pattern);
  if (made != NULL) record_path_event('M', AT_FDCWD, made);
  return made;
}

// ---- Writing and flushing ----------------------------------------------------------------------

EXPORT ssize_t write(int fd, const void* buffer, size_t size) {
  if (hit_fd("write", fd, 0)) return -1;
  ssize_t n = get_write()(fd, buffer, size);
  if (n > 0 && fd > 2) record_positioned_write(fd, n);
  return n;
}
EXPORT ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (hit_fd("pwrite", fd, 0)) return -1;
  ssize_t n = get_pwrite()(fd, buffer, size, offset);
  if (n > 0) record_write(fd, offset, n);
  return n;
}
EXPORT ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  if (hit_fd("pwrite", fd, 0)) return -1;
  ssize_t n = get_pwrite64()(fd, buffer, size, offset);
  if (n > 0) record_write(fd, offset, n);
  return n;
}
EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (hit_fd("writev", fd, 0)) return -1;
  ssize_t n = get_writev()(fd, iov, count);
  if (n > 0 && fd > 2) record_positioned_write(fd, n);
  return n;
}
EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  if (hit_fd("pwritev", fd, 0)) return -1;
  ssize_t n = get_pwritev()(fd, iov, count, offset);
  if (n > 0) record_write(fd, offset, n);
  return n;
}
EXPORT ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset) {
  if (hit_fd("pwritev", fd, 0)) return -1;
  ssize_t n = get_pwritev64()(fd, iov, count, offset);
  if (n > 0) record_write(fd, offset, n);
  return n;
}
// An offset of -1 means the file position, as for writev.
EXPORT ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
  if (hit_fd("pwritev2", fd, 0)) return -1;
  ssize_t n = get_pwritev2()(fd, iov, count, offset, flags);
  if (n > 0 && offset >= 0) record_write(fd, offset, n);
  if (n > 0 && offset < 0) record_positioned_write(fd, n);
  return n;
}
EXPORT int fsync(int fd) {
  if (hit_fd("fsync", fd, 1)) return -1;
  int result = get_fsync()(fd);
  if (result == 0) record_fd_event('S', fd);
  return result;
}
EXPORT int fdatasync(int fd) {
  if (hit_fd("fdatasync", fd, 1)) return -1;
  int result = get_fdatasync()(fd);
  if (result == 0) record_fd_event('S', fd);
  return result;
}
EXPORT int ftruncate(int fd, off_t length) {
  if (hit_fd("ftruncate", fd, 0)) return -1;
  int result = get_ftruncate()(fd, length);
  if (result == 0) record_fd_event('T', fd);
  return result;
}
EXPORT int ftruncate64(int fd, off64_t length) {
  if (hit_fd("ftruncate", fd, 0)) return -1;
  int result = get_ftruncate64()(fd, length);
  if (result == 0) record_fd_event('T', fd);
  return result;
}
EXPORT int truncate(const char* path, off_t length) {
  if (hit_path("truncate", path)) return -1;
  int result = get_truncate()(path, length);
  if (result == 0) record_path_event('T', AT_FDCWD, path);
  return result;
}
EXPORT int truncate64(const char* path, off64_t length) {
  if (hit_path("truncate", path)) return -1;
  int result = get_truncate64()(path, length);
  if (result == 0) record_path_event('T', AT_FDCWD, path);
  return result;
}
EXPORT int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (hit_fd("fallocate", fd, 0)) return -1;
  int result = get_fallocate()(fd, mode, offset, length);
  if (result == 0) record_fd_event('T', fd);
  return result;
}
EXPORT int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  if (hit_fd("fallocate", fd, 0)) return -1;
  int result = get_fallocate64()(fd, mode, offset, length);
  if (result == 0) record_fd_event('T', fd);
  return result;
}
// posix_fallocate reports its error as the return value, not in errno.
EXPORT int posix_fallocate(int fd, off_t offset, off_t length) {
  if (hit_fd("posix_fallocate", fd, 0)) return errno;
  int result = get_posix_fallocate()(fd, offset, length);
  if (result == 0) record_fd_event('T', fd);
  return result;
}
EXPORT int posix_fallocate64(int fd, off64_t offset, off64_t length) {
  if (hit_fd("posix_fallocate", fd, 0)) return errno;
  int result = get_posix_fallocate64()(fd, offset, length);
  if (result == 0) record_fd_event('T', fd);
  return result;
}
EXPORT ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                               unsigned int flags) {
  if (hit_fd("copy_file_range", out, 0)) return -1;
  ssize_t n = get_copy_file_range()(in, in_offset, out, out_offset, size, flags);
  if (n > 0 && out_offset != NULL) record_write(out, (long long)*out_offset - n, n);
  if (n > 0 && out_offset == NULL) record_positioned_write(out, n);
  return n;
}
EXPORT ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  if (hit_fd("sendfile", out, 0)) return -1;
  ssize_t n = get_sendfile()(out, in, offset, size);
  if (n > 0) record_positioned_write(out, n);
  return n;
}
EXPORT ssize_t sendfile64(int out, int in, off64_t* offset, size_t size) {
  if (hit_fd("sendfile", out, 0)) return -1;
  ssize_t n = get_sendfile64()(out, in, offset, size);
  if (n > 0) record_positioned_write(out, n);
  return n;
}

// Permission bits are not counted (a failure there is no write the suite fails), only recorded:
// an app whose launcher lost its executable bit is not whole.
EXPORT int chmod(const char* path, mode_t mode) {
  int result = get_chmod()(path, mode);
  if (result == 0) record_path_event('P', AT_FDCWD, path);
  return result;
}
EXPORT int fchmod(int fd, mode_t mode) {
  int result = get_fchmod()(fd, mode);
  if (result == 0) record_fd_event('P', fd);
  return result;
}
EXPORT int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  int result = get_fchmodat()(dirfd, path, mode, flags);
  if (result == 0) record_path_event('P', dirfd, path);
  return result;
}

// ---- Names in folders --------------------------------------------------------------------------

EXPORT int rename(const char* from, const char* to) {
  if (hit_two_at("rename", AT_FDCWD, from, AT_FDCWD, to)) return -1;
  int result = get_rename()(from, to);
  if (result == 0) record_two_paths('R', AT_FDCWD, from, AT_FDCWD, to);
  return result;
}
EXPORT int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (hit_two_at("renameat", from_dir, from, to_dir, to)) return -1;
  int result = get_renameat()(from_dir, from, to_dir, to);
  if (result == 0) record_two_paths('R', from_dir, from, to_dir, to);
  return result;
}
static int refuses_exchange(unsigned int flags) {
  return (flags & RENAME_EXCHANGE) && atomic_load(&armed) && getenv("QOR_FAULT_NO_EXCHANGE") != NULL;
}

EXPORT int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (refuses_exchange(flags)) {
    errno = EINVAL;
    return -1;
  }
  if (hit_two_at("renameat2", from_dir, from, to_dir, to)) return -1;
  int result = get_renameat2()(from_dir, from, to_dir, to, flags);
  if (result == 0) record_two_paths((flags & RENAME_EXCHANGE) ? 'X' : 'R', from_dir, from, to_dir, to);
  return result;
}
EXPORT int unlink(const char* path) {
  if (hit_path("unlink", path)) return -1;
  int result = get_unlink()(path);
  if (result == 0) record_path_event('U', AT_FDCWD, path);
  return result;
}
EXPORT int unlinkat(int dirfd, const char* path, int flags) {
  if (hit_at("unlinkat", dirfd, path)) return -1;
  // The folder's name is taken before the call: the record needs it as it was.
  char where[4096];
  if (recording_now()) absolute_at(dirfd, path, where, sizeof where);
  int result = get_unlinkat()(dirfd, path, flags);
  if (result == 0) record_path_event((flags & AT_REMOVEDIR) ? 'D' : 'U', AT_FDCWD, recording_now() ? where : path);
  return result;
}
EXPORT int rmdir(const char* path) {
  if (hit_path("rmdir", path)) return -1;
  int result = get_rmdir()(path);
  if (result == 0) record_path_event('D', AT_FDCWD, path);
  return result;
}
EXPORT int remove(const char* path) {
  if (hit_path("remove", path)) return -1;
  struct stat st;
  int folder = recording_now() && exists_at(AT_FDCWD, path, &st) && S_ISDIR(st.st_mode);
  int result = get_remove()(path);
  if (result == 0) record_path_event(folder ? 'D' : 'U', AT_FDCWD, path);
  return result;
}
EXPORT int mkdir(const char* path, mode_t mode) {
  if (hit_path("mkdir", path)) return -1;
  int result = get_mkdir()(path, mode);
  if (result == 0) record_path_event('M', AT_FDCWD, path);
  return result;
}
EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (hit_at("mkdirat", dirfd, path)) return -1;
  int result = get_mkdirat()(dirfd, path, mode);
  if (result == 0) record_path_event('M', dirfd, path);
  return result;
}
EXPORT int link(const char* from, const char* to) {
  if (hit_two_at("link", AT_FDCWD, from, AT_FDCWD, to)) return -1;
  int result = get_link()(from, to);
  if (result == 0) record_two_paths('L', AT_FDCWD, from, AT_FDCWD, to);
  return result;
}
EXPORT int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (hit_two_at("linkat", from_dir, from, to_dir, to)) return -1;
  int result = get_linkat()(from_dir, from, to_dir, to, flags);
  if (result == 0) record_two_paths('L', from_dir, from, to_dir, to);
  return result;
}
EXPORT int symlink(const char* target_text, const char* path) {
  if (hit_path("symlink", path)) return -1;
  int result = get_symlink()(target_text, path);
  if (result == 0) record_symlink(target_text, AT_FDCWD, path);
  return result;
}
EXPORT int symlinkat(const char* target_text, int dirfd, const char* path) {
  if (hit_at("symlinkat", dirfd, path)) return -1;
  int result = get_symlinkat()(target_text, dirfd, path);
  if (result == 0) record_symlink(target_text, dirfd, path);
  return result;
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
      if (refuses_exchange((unsigned)a[4])) {
        errno = EINVAL;
        return -1;
      }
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
  char removed[4096];
  if (recording_now() && number == SYS_unlinkat) absolute_at((int)a[0], (const char*)a[1], removed, sizeof removed);
  long result = get_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (result < 0 || !recording_now()) return result;
  switch (number) {
    case SYS_write:
    case SYS_writev:
      if ((int)a[0] > 2) record_positioned_write((int)a[0], result);
      break;
    case SYS_pwrite64:
      record_write((int)a[0], (long long)a[3], result);
      break;
    case SYS_ftruncate:
    case SYS_fallocate:
      record_fd_event('T', (int)a[0]);
      break;
    case SYS_fsync:
    case SYS_fdatasync:
      record_fd_event('S', (int)a[0]);
      break;
    case SYS_rename:
      record_two_paths('R', AT_FDCWD, (const char*)a[0], AT_FDCWD, (const char*)a[1]);
      break;
    case SYS_renameat:
      record_two_paths('R', (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
      break;
    case SYS_renameat2:
      record_two_paths(((unsigned)a[4] & RENAME_EXCHANGE) ? 'X' : 'R', (int)a[0], (const char*)a[1], (int)a[2],
                       (const char*)a[3]);
      break;
    case SYS_unlink:
      record_path_event('U', AT_FDCWD, (const char*)a[0]);
      break;
    case SYS_rmdir:
      record_path_event('D', AT_FDCWD, (const char*)a[0]);
      break;
    case SYS_unlinkat:
      record_path_event(((int)a[2] & AT_REMOVEDIR) ? 'D' : 'U', AT_FDCWD, removed);
      break;
    case SYS_mkdir:
      record_path_event('M', AT_FDCWD, (const char*)a[0]);
      break;
    case SYS_mkdirat:
      record_path_event('M', (int)a[0], (const char*)a[1]);
      break;
    default:
      break;
  }
  return result;
}
