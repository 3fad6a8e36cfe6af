"""10,000 rounds of calls of every kind, successful and failing: the process's resident memory
and its open descriptors stay flat."""

import gc
import os

import corvane
import pytest
from corvane import automation

ROUNDS = 10_000
SANITIZED = os.environ.get("CORVANE_SANITIZED") == "1"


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


def test_calls_keep_memory_and_descriptors_flat():
    values = automation.Dispatch("PythonTest.Values")
    pid, missing = os.getpid(), 2**31 - 2
    corvane.processes()
    for _ in range(1_000):  # warm-up: caches, the allocator's pools, the module's type info
        one_round(values, pid, missing)
    gc.collect()
    memory, fds = resident_bytes(), descriptors()
    for _ in range(ROUNDS):
        one_round(values, pid, missing)
    for _ in range(50):
        corvane.processes()
    gc.collect()
    grown = resident_bytes() - memory
    assert descriptors() == fds
    if not SANITIZED:  # the sanitizer's quarantine holds freed memory for a while
        # Some 130,000 calls: a leak of 8 bytes a call would be 1 MB.
        assert grown < 512 * 1024, f"resident memory grew by {grown} bytes"
    assert values.Objects == 1  # every child released
