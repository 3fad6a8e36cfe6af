"""10,000 rounds of calls of every kind, successful and failing: the process's resident memory
and its open descriptors stay flat."""

import ctypes
import gc
import os

import corvane
import pytest
from corvane import automation

ROUNDS = 10_000
SANITIZED = os.environ.get("CORVANE_SANITIZED") == "1"
LIBC = ctypes.CDLL(None)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def descriptors():
    return len(os.listdir("/proc/self/fd"))


def one_round(values, pid, missing):
    corvane.memory(pid)
    corvane.detail(pid)
    corvane.modules(pid)
    corvane.drivers()
    for table in (corvane.memory, corvane.detail):
        try:
            table(missing)
        except corvane.NoSuchProcess as error:
            str(error)
    child = values.Child()
    values.EchoVariant([child, "text \U0001F600", 2**40, 1.5, None, [True, [1, 2]]])
    values.MakeArray("1:2,0:3")
    values.Append(automation.Ref("ab"), "cd")
    values.Options(1, third="x")
    try:
        values.Fail(0x80040001 - 2**32, "failure")
    except automation.Error as error:
        str(error)
    try:
        values.EchoLong(2**40)
    except automation.Error:
        pass


def settled_resident_bytes():
    # Freed memory handed back first, so that what is measured is what is still held.
    gc.collect()
    LIBC.malloc_trim(0)
    return resident_bytes()


def one_phase(values, pid, missing):
    for _ in range(ROUNDS // 2):
        one_round(values, pid, missing)
    for _ in range(25):
        corvane.processes()


def test_calls_keep_memory_and_descriptors_flat():
    values = automation.Dispatch("PythonTest.Values")
    pid, missing = os.getpid(), 2**31 - 2
    for _ in range(50):  # warm-up: caches, the allocator's pools, the module's type info
        corvane.processes()
    for _ in range(1_000):
        one_round(values, pid, missing)
    fds = descriptors()
    before = settled_resident_bytes()
    one_phase(values, pid, missing)
    middle = settled_resident_bytes()
    one_phase(values, pid, missing)
    after = settled_resident_bytes()
    assert descriptors() == fds
    if not SANITIZED:  # the sanitizer's quarantine holds freed memory for a while
        # Two equal phases of some 65,000 calls each: a leak of 8 bytes a call grows both by
        # half a megabyte. A busy machine's list can be longer in one phase than before it and
        # leave the allocator a higher water mark once; a leak cannot stay out of either.
        grown = min(middle - before, after - middle)
        assert grown < 256 * 1024, (
            f"resident memory grew by {middle - before} then {after - middle} bytes"
        )
    assert values.Objects == 1  # every child released
