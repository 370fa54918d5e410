#!/usr/bin/env python3
"""Compares what the fault shim sees of an operation with what the kernel sees.

    tests/faults/coverage.py BUILD_DIR [OPERATION ...]

Runs each operation of the fault suite once under strace with the shim preloaded in counting
mode, takes the write-like system calls the operation's own process made between the arm and
disarm markers, and lists every one the shim did not count (a write path that bypasses libc's
exported functions, such as the writes glibc makes inside fwrite or fclose), and every one the
shim counted that the kernel never saw. Needs strace and permission to trace; it is a tool for
checking the shim after the code changes, not a test of the launcher.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

OPERATIONS = ["add-copy-folder", "add-copy-zip", "repair", "dos-files", "game-update", "self-update",
              "settings-save"]

SYSCALLS = ("open,openat,creat,write,writev,pwrite64,pwritev,pwritev2,fsync,fdatasync,ftruncate,fallocate,"
            "copy_file_range,sendfile,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,link,"
            "linkat,symlink,symlinkat,truncate,access")

# The kind of change each call makes; the shim's names and the kernel's map onto these.
KIND = {
    "open": "open", "openat": "open", "creat": "open", "fopen": "open", "freopen": "open",
    "mkstemp": "open", "mkostemp": "open", "mkstemps": "open", "mkostemps": "open",
    "write": "write", "writev": "write", "pwrite": "write", "pwrite64": "write", "pwritev": "write",
    "pwritev2": "write", "ftruncate": "write", "truncate": "write", "fallocate": "write",
    "posix_fallocate": "write", "copy_file_range": "write", "sendfile": "write",
    "fsync": "sync", "fdatasync": "sync",
    "rename": "rename", "renameat": "rename", "renameat2": "rename",
    "link": "link", "linkat": "link", "symlink": "link", "symlinkat": "link",
    "unlink": "remove", "unlinkat": "remove", "rmdir": "remove", "remove": "remove",
    "mkdir": "mkdir", "mkdirat": "mkdir", "mkdtemp": "mkdir",
}
WRITE_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE")
LINE = re.compile(r"^(\d+)<([^>]*)> (\w+)\((.*)$")
FD = re.compile(r"^(-?\d+|AT_FDCWD)(?:<([^>]*)>)?")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode(
        "utf-8", "replace")


def is_device(path):
    # Device files are not the launcher's data; /dev/shm is a memory file system like any other.
    return path.startswith("/dev/") and not path.startswith("/dev/shm/")


def join(folder, path):
    if path.startswith("/") or not folder:
        return path
    return folder.rstrip("/") + "/" + path


def kernel_events(strace_text, ignored):
    """The write-like calls of the operation's own process between the markers."""
    events = []
    armed = False
    for raw in strace_text.splitlines():
        m = LINE.match(raw)
        if not m:
            continue
        _pid, comm, call, rest = m.groups()
        if not comm.startswith("fault_operati"):
            continue  # a child: the fake tools run unarmed
        if call == "access":
            if "qor-fault-marker-armed" in rest:
                armed = True
            elif "qor-fault-marker-disarmed" in rest:
                armed = False
            continue
        if not armed or call not in KIND:
            continue
        if "= -1 EISDIR" in rest and call == "unlink":
            continue  # remove() tries unlink before rmdir: one call of the program
        strings = [unescape(s) for s in STRING.findall(rest)]
        fd = FD.match(rest)
        if call in ("open", "creat"):
            if call == "open" and not WRITE_FLAGS.search(rest):
                continue
            path = strings[0] if strings else "?"
        elif call in ("openat", "unlinkat", "mkdirat"):
            if call == "openat" and not WRITE_FLAGS.search(rest):
                continue
            folder = fd.group(2) if fd and fd.group(1) != "AT_FDCWD" else ""
            path = join(folder, strings[0] if strings else "?")
        elif call in ("rename", "link", "symlink", "unlink", "rmdir", "mkdir", "truncate"):
            path = strings[0] if strings else "?"
            if call == "symlink" and len(strings) > 1:
                path = strings[1]
        elif call in ("renameat", "renameat2", "linkat"):
            folder = fd.group(2) if fd and fd.group(1) != "AT_FDCWD" else ""
            path = join(folder, strings[0] if strings else "?")
        elif call == "symlinkat":
            path = strings[-1] if strings else "?"
        else:
            # Calls on a descriptor: only regular files (and folders for the flushes) count.
            if call in ("copy_file_range",):
                target = re.search(r",\s*(\d+)<([^>]*)>", rest)
                number, path = (target.group(1), target.group(2)) if target else ("-1", "")
            else:
                number, path = (fd.group(1), fd.group(2) or "") if fd else ("-1", "")
            if int(number) <= 2 or not path.startswith("/") or is_device(path):
                continue
        if path in ignored or is_device(path):
            continue
        events.append((KIND[call], path, raw))
    return events


def shim_events(trace_text):
    events = []
    for line in trace_text.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3:
            continue
        call, where = parts[1].removeprefix("syscall:"), parts[2]
        path = where.split(" -> ")[0]
        events.append((KIND.get(call, call), path, line))
    return events


def compare(operation, build):
    program = os.path.join(build, "tests", "faults", "fault_operation")
    shim = os.path.join(build, "tests", "faults", "qor_fault_shim.so")
    work = tempfile.mkdtemp(prefix="qor-coverage-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        trace = os.path.join(work, "trace.txt")
        report = os.path.join(work, "report.txt")
        strace_out = os.path.join(work, "strace.txt")
        env = {k: v for k, v in os.environ.items() if not k.startswith("QOR_") and k != "LD_PRELOAD"}
        env.update({"QOR_FAULT_ACTION": "COUNT", "QOR_FAULT_REPORT": report, "QOR_FAULT_TRACE": trace})
        # strace itself must not run with the shim: it is handed to the traced program only.
        command = ["strace", "-f", "-y", "-Y", "-qq", "-s", "4096", "-o", strace_out, "-e", "trace=" + SYSCALLS,
                   "env", "LD_PRELOAD=" + shim, program, operation, "run", os.path.join(work, "root")]
        done = subprocess.run(command, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            print(f"{operation}: the run failed:\n{done.stdout}{done.stderr}")
            return False
        kernel = kernel_events(open(strace_out, encoding="latin-1").read(), {trace, report})
        shim_seen = shim_events(open(trace, encoding="utf-8", errors="replace").read())
        missed = collections.Counter((k, p) for k, p, _ in kernel) - collections.Counter(
            (k, p) for k, p, _ in shim_seen)
        extra = collections.Counter((k, p) for k, p, _ in shim_seen) - collections.Counter(
            (k, p) for k, p, _ in kernel)
        print(f"{operation}: shim {len(shim_seen)} calls, kernel {len(kernel)} calls")
        for (kind, path), count in sorted(missed.items()):
            lines = [raw for k, p, raw in kernel if (k, p) == (kind, path)]
            print(f"  not seen by the shim: {count} x {kind} {path}\n    e.g. {lines[0][:200]}")
        for (kind, path), count in sorted(extra.items()):
            print(f"  seen by the shim only: {count} x {kind} {path}")
        return not missed
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    operations = sys.argv[2:] or OPERATIONS
    ok = all([compare(operation, build) for operation in operations])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
