"""Corvane's process tables as Python dicts, through its automation object
Corvane.OLEPerformance.

    import os
    import corvane

    for row in corvane.processes():                  # a list of dicts
        print(row["pid"], row["name"])

    try:
        info = corvane.detail(4242)                  # one dict
    except corvane.NoSuchProcess as error:
        print(error.msg)                             # "process 4242 does not exist"
    except corvane.AccessDenied as error:
        print(error.msg)                             # "... this user may not read it ..."

    for image in corvane.modules(os.getpid()):
        print(hex(image["base_address"]), image["image_size"], image["path"])

Functions and what they return (the keys of `corvane --json`, from the library's one schema;
KEYS lists them by table):

    processes()     list of {"pid", "name"}: every process
    detail(pid)     dict {"pid", "handle", "name", "path", "user_time_ms", "kernel_time_ms",
                    "base_address", "image_size", "entry_point"}: one process
    memory(pid)     dict {"page_faults", "working_set", "peak_working_set", "paged_pool",
                    "peak_paged_pool", "nonpaged_pool", "peak_nonpaged_pool", "pagefile",
                    "peak_pagefile"}: one process's memory counters
    modules(pid)    list of {"handle", "name", "base_address", "path", "image_size",
                    "entry_point"}: every image loaded in a process
    drivers()       list of {"base_address", "name", "path"}: the kernel and its modules
    table(detail_type, pid=0)   the rows of any detail type (0 to 4), always a list

Values, raw (the default):

    int    ids ("pid"; the detail's "handle", 0 only for process 0), sizes in bytes, counts;
           addresses ("base_address", "entry_point", a module's "handle"), unsigned: the
           kernel's addresses, negative as signed 64-bit numbers, are given as their unsigned
           value (f"0x{x:016X}" writes one as corvane --json does);
           "user_time_ms" and "kernel_time_ms", whole milliseconds: the library computes whole
           milliseconds and hands them over as a float, exact below 2**53, given here as int
    str    names and paths ("Unknown" where the library could not read them)

formatted=True gives the library's display text instead, as `corvane --formatted` shows it:
str for times ("20  ms"), sizes ("1,764  KB", or hexadecimal image sizes) and addresses ("0x"
and 16 upper-case hexadecimal digits); ids and counts stay int.

Errors: every failure raises Error (or a subclass), which carries the library's hresult,
number, source and description:

    NoSuchProcess    the process does not exist (or has ended, or the id is a thread's)
    AccessDenied     the process exists but this user may not read it

Both are raised by every function that takes a pid (detail included, whose table the library
answers without an error for a process it cannot open), with .pid and .msg, what /proc shows.
A pid that is not an int (or is a bool) is a TypeError, one outside -2**31 to 2**31 - 1 a
ValueError; formatted must be a bool (or 0 or 1). Process 0 is the idle process: detail(0)
answers it, memory(0) and modules(0) raise the library's Error.

The library must be registered (regsvr Corvane.so, or the machine store of an installed
package; $AUTOMATION_REGISTRY names another store). Each thread uses an object of its own,
created at its first call. The generic late-bound client under this package is
corvane.automation (Dispatch).
"""

import threading

from . import automation

__version__ = automation.__version__

__all__ = ["processes", "detail", "memory", "modules", "drivers", "table", "Error",
           "NoSuchProcess", "AccessDenied", "KEYS", "PROCESSES", "DETAIL", "MEMORY", "DRIVERS",
           "MODULES"]

# Detail types of Processes.
PROCESSES, DETAIL, MEMORY, DRIVERS, MODULES = 0, 1, 2, 3, 4

PROGID = "Corvane.OLEPerformance"

# The layout of each table, by detail type, from the schema that the library and corvane read
# too: the extension converts the rows, this package only names the keys.
_SCHEMA = automation._tables()
KEYS = {table["name"]: [key for key, _, _ in table["fields"]] for table in _SCHEMA}
# The tables of one process, whose failure to open it is NoSuchProcess or AccessDenied.
_OF_A_PROCESS = frozenset((DETAIL, MEMORY, MODULES))

_LONG_MIN, _LONG_MAX = -2**31, 2**31 - 1


class Error(automation.Error):
    """A failure of Corvane's library, of the runtime or of this package.

    hresult: the status code, 0 to 2**32 - 1; number: the same code as a signed 32-bit number,
    as corvane shows it; source: the routine that met the failure ("Corvane.OLEPerformance:
    FillMemory", or "corvane" for this package); description: what went wrong. str() is
    corvane's error line without the program name, "error <number> (0x<hresult>) in
    <source>: <description>". A subclass of corvane.automation.Error.
    """


class _ProcessError(Error):
    """A process that the library could not open, and why (what /proc shows)."""

    def __init__(self, pid, msg, hresult, source="", description=""):
        super().__init__(hresult, source, description)
        self.args = (pid, msg, hresult, source, description)
        self.pid = pid
        self.msg = msg

    def __str__(self):
        return f"{self.msg} ({super().__str__()})"


class NoSuchProcess(_ProcessError):
    """No process has the id asked for: there is none, it has ended, or the id is a thread's.

    pid: the id asked for; msg: what /proc shows, as corvane's second line says it ("process
    4242 does not exist", "4243 is a thread of process 4242, not a process"); hresult, number,
    source, description: the library's failure (-2147219414, "Could not get the Process handle
    via the OpenProcess API call."), or for detail(), whose table the library answers with
    handle 0 instead, the same number from source "corvane". str() is msg, then the error line
    in parentheses.
    """


class AccessDenied(_ProcessError):
    """The process exists, but this user may not read it (another user's process needs
    privilege).

    pid, msg, hresult, number, source, description and str() as for NoSuchProcess.
    """


def _failure(error, pid, detail_type):
    """The package's exception for the extension's error: NoSuchProcess or AccessDenied for a
    process that the library could not open, else Error with the same record."""
    if detail_type in _OF_A_PROCESS and error.hresult == automation._OPEN_PROCESS_FAILED:
        kind, why = automation._not_opened(pid)
        if kind is not None:
            exception = NoSuchProcess if kind == "missing" else AccessDenied
            return exception(pid, why, error.hresult, error.source, error.description)
    failure = Error(error.hresult, error.source, error.description)
    failure.argument = error.argument
    return failure


_local = threading.local()


def _performance():
    # An object belongs to the thread that created it: one per thread.
    performance = getattr(_local, "performance", None)
    if performance is None:
        performance = automation.Dispatch(PROGID)
        _local.performance = performance
    return performance


def _whole_number(value, name):
    # A LONG, as the library takes it; bool is an int to Python but no id.
    if type(value) is bool or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not _LONG_MIN <= value <= _LONG_MAX:
        raise ValueError(f"{name} must be a whole number from {_LONG_MIN} to {_LONG_MAX}, "
                         f"not {value}")
    return int(value)


def _flag(value):
    if type(value) is bool:
        return value
    if isinstance(value, int) and value in (0, 1):
        return bool(value)
    if isinstance(value, int):
        raise ValueError(f"formatted must be True or False, not {value}")
    raise TypeError(f"formatted must be a bool, not {type(value).__name__}")


def table(detail_type, pid=0, formatted=False):
    """The rows of any detail type (PROCESSES, DETAIL, MEMORY, DRIVERS or MODULES: 0 to 4) as a
    list of dicts, always a list (of one dict for DETAIL and MEMORY); another type raises the
    library's Error.

    pid names the process for DETAIL, MEMORY and MODULES (the others ignore it); formatted
    gives the library's display text. Raises NoSuchProcess or AccessDenied for a process that
    the library could not open, Error for any other failure, TypeError or ValueError for an
    argument of the wrong type or range.
    """
    detail_type = _whole_number(detail_type, "detail_type")
    pid = _whole_number(pid, "pid")
    formatted = _flag(formatted)
    try:
        return automation._records(_performance(), pid, detail_type, formatted)
    except automation.Error as error:
        raise _failure(error, pid, detail_type) from None


def _one_row(detail_type, pid, formatted):
    # The library lays the detail and memory tables out as item/value pairs: one record.
    rows = table(detail_type, pid, formatted)
    if len(rows) != 1:
        raise Error(automation.E_UNEXPECTED, "corvane",
                    f"The library answered a {_SCHEMA[detail_type]['name']} table of "
                    f"{len(rows)} records, not one")
    return rows[0]


def processes(formatted=False):
    """Every process: a list of {"pid": int, "name": str}. The kernel's threads are left out;
    kthreadd (pid 2, "Unknown") stands for them."""
    return table(PROCESSES, 0, formatted)


def detail(pid, formatted=False):
    """One process: a dict {"pid": int, "handle": int, "name": str, "path": str,
    "user_time_ms": int, "kernel_time_ms": int, "base_address": int, "image_size": int,
    "entry_point": int}: its CPU times in whole milliseconds and its executable image (load
    address, size in bytes, entry point).

    Raises NoSuchProcess or AccessDenied when the library cannot open the process.
    """
    return _one_row(DETAIL, pid, formatted)


def memory(pid, formatted=False):
    """One process's memory counters: a dict {"page_faults": int, "working_set": int,
    "peak_working_set": int, "paged_pool": int, "peak_paged_pool": int,
    "nonpaged_pool": int, "peak_nonpaged_pool": int, "pagefile": int, "peak_pagefile": int},
    page faults counted, the others in bytes.

    Raises NoSuchProcess or AccessDenied when the library cannot open the process.
    """
    return _one_row(MEMORY, pid, formatted)


def modules(pid, formatted=False):
    """Every image loaded in a process, the executable first: a list of {"handle": int,
    "name": str, "base_address": int, "path": str, "image_size": int, "entry_point": int},
    handle and addresses unsigned, sizes in bytes.

    Raises NoSuchProcess or AccessDenied when the library cannot open the process.
    """
    return table(MODULES, pid, formatted)


def drivers(formatted=False):
    """The kernel and its loaded modules: a list of {"base_address": int, "name": str,
    "path": str}, the kernel's addresses unsigned."""
    return table(DRIVERS, 0, formatted)
