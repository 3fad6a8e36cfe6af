"""What bench/compare and bench/python_compare share: the idle population they start, the
large process's libraries, and the median with its spread.

The scripts import it from their own folder; it is not a program of its own.
"""

import os
import select
import signal
import statistics
import subprocess
import sys
import time

LIB_DIRS = ["/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64",
            "/lib", "/usr/lib"]
# A dozen ordinary system libraries for half of the population (the first twelve found).
DOZEN = ["libz.so.1", "libbz2.so.1.0", "liblzma.so.5", "libzstd.so.1", "libexpat.so.1",
         "libgmp.so.10", "libffi.so.8", "libuuid.so.1", "libpcre2-8.so.0", "libselinux.so.1",
         "libcap.so.2", "libacl.so.1", "libattr.so.1", "libmd.so.0", "libcrypt.so.1",
         "liblz4.so.1", "libkeyutils.so.1", "libgpg-error.so.0"]
MAX_STARTED = 10000       # never start more than this many processes
READY_SECONDS = 120       # a population that is not up by then is a failure
LARGE_MAPPED_FILES = 300  # the modules benchmarks need a process with this many mapped files


class Failure(Exception):
    pass


def say(text):
    print(text, file=sys.stderr, flush=True)


def interrupted(signum, _frame):
    raise KeyboardInterrupt(f"signal {signum}")


def end_on_signals():
    """SIGINT, SIGTERM and SIGHUP unwind the script as an interrupt does, so that its clean-up
    (the started processes, the temporary store) runs."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupted)


class Population:
    """Idle processes started by a script, ended by pid on every way out."""

    def __init__(self, idle_program):
        self.idle = idle_program
        self.children = []
        self.dozen = [p for p in (find_library(n) for n in DOZEN) if p][:12]
        if len(self.dozen) < 12:
            say(f"note: only {len(self.dozen)} of the dozen libraries were found")

    def start(self, count, extra_args=None):
        """Starts `count` idle processes; every second one loads the dozen libraries, unless
        `extra_args` gives the arguments of them all. Returns the started Popen objects and
        their reports {pid: (libraries loaded, files mapped)}."""
        if len(self.children) + count > MAX_STARTED:
            raise Failure(f"refusing to start more than {MAX_STARTED} processes")
        read_end, write_end = os.pipe()
        started = []
        try:
            for i in range(count):
                args = [self.idle]
                if extra_args is not None:
                    args += extra_args
                elif i % 2 == 0:
                    args += self.dozen
                child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=write_end,
                                         stderr=subprocess.DEVNULL, close_fds=True)
                self.children.append(child)
                started.append(child)
        finally:
            os.close(write_end)
        # Each child writes "ready PID LOADED MAPPED" once it has loaded what it was given.
        reports = {}
        buffer = b""
        deadline = time.monotonic() + READY_SECONDS
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while len(reports) < len(started):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise Failure(f"only {len(reports)} of {len(started)} processes came up")
                chunk = pipe.read(65536)
                if not chunk:
                    raise Failure(f"only {len(reports)} of {len(started)} processes came up")
                buffer += chunk
                *lines, buffer = buffer.split(b"\n")
                for line in lines:
                    parts = line.split()
                    if len(parts) == 4 and parts[0] == b"ready":
                        reports[int(parts[1])] = (int(parts[2]), int(parts[3]))
        return started, reports

    def end(self):
        # An interrupt now must not cut the clean-up short.
        blocked = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
        previous = signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
        try:
            self._kill_all()
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, previous)

    def _kill_all(self):
        for child in self.children:
            try:
                os.kill(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for child in self.children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                say(f"warning: process {child.pid} did not end")
        self.children = []


def find_library(name):
    for folder in LIB_DIRS:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    return None


def all_libraries():
    """Every shared library of the system folders once (by real path), sanitizer runtimes and
    the C library's own parts left out, for the large process."""
    seen = set()
    found = []
    skip = ("asan", "tsan", "lsan", "ubsan", "hwasan", "libc.so", "libpthread", "libdl.",
            "libmemusage", "libpcprofile", "libSegFault", "libthread_db", "libc_malloc_debug")
    for folder in LIB_DIRS[:2]:
        try:
            names = sorted(os.listdir(folder))
        except OSError:
            continue
        for name in names:
            if ".so." not in name or any(s in name for s in skip):
                continue
            real = os.path.realpath(os.path.join(folder, name))
            if real in seen or not os.path.isfile(real):
                continue
            seen.add(real)
            found.append(real)
    return found


def mapped_files(pid):
    """How many distinct files a process maps."""
    files = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/"):
                files.add(fields[5].rstrip("\n"))
    return len(files)


def spread(samples):
    """(median, 25th, 75th percentile) of the samples; None when there are none."""
    ordered = sorted(samples)
    if not ordered:
        return None
    if len(ordered) < 2:
        return ordered[0], ordered[0], ordered[0]
    q = statistics.quantiles(ordered, n=4, method="inclusive")
    return statistics.median(ordered), q[0], q[2]
