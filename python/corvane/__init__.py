"""Corvane's tables from Python, through the automation object Corvane.OLEPerformance.

    import corvane
    for row in corvane.processes():
        print(row["pid"], row["name"])

Each function returns a list of dicts with the keys of `corvane --json`: processes() has "pid"
and "name"; detail(pid) and memory(pid) one dict each; modules(pid) one dict per loaded image;
drivers() one per kernel module. Values are raw (numbers as int, sizes in bytes, times in
milliseconds); addresses are text, "0x" and 16 upper-case hexadecimal digits, as corvane writes
them (int(x, 16) reads them back). formatted=True gives the library's display text instead.

The library must be registered (regsvr Corvane.so, or the machine store of an installed
package). A failure raises automation.Error. Each thread uses an object of its own, created at
its first call.
"""

import threading

import automation

__all__ = ["processes", "detail", "memory", "modules", "drivers", "table", "KEYS",
           "PROCESSES", "DETAIL", "MEMORY", "DRIVERS", "MODULES"]

# Detail types of Processes.
PROCESSES, DETAIL, MEMORY, DRIVERS, MODULES = 0, 1, 2, 3, 4

PROGID = "Corvane.OLEPerformance"

# (key, the library's caption, whether pointer-sized) of each field, by detail type, from the
# schema that the library and corvane read too.
_SCHEMA = automation._tables()
_FIELDS = {t: [(key, caption, kind == "address") for key, caption, kind in table["fields"]]
           for t, table in enumerate(_SCHEMA)}
_TABLES = {t: table["name"] for t, table in enumerate(_SCHEMA)}
# The detail and memory tables are item/value pairs: one row each here.
_PAIRS = {t for t, table in enumerate(_SCHEMA) if table["one_row"]}

KEYS = {_TABLES[t]: [key for key, _, _ in fields] for t, fields in _FIELDS.items()}

_local = threading.local()


def _performance():
    # An object belongs to the thread that created it: one per thread.
    performance = getattr(_local, "performance", None)
    if performance is None:
        performance = automation.Dispatch(PROGID)
        _local.performance = performance
    return performance


def _layout_error(detail_type):
    return automation.Error(automation.E_UNEXPECTED, "corvane",
                            f"The {_TABLES[detail_type]} table does not have the columns and "
                            "items this client knows")


_MASK = 0xFFFFFFFFFFFFFFFF  # kernel addresses are negative as signed numbers
_HEX = "0x%016X".__mod__


def _address(value):
    if type(value) is int:
        return _HEX(value & _MASK)
    # The formatted modules table holds its handles as doubles (what scripts read), exact.
    if type(value) is float and value.is_integer() and -2**63 <= value < 2**63:
        return _HEX(int(value) & _MASK)
    return value  # display text already, or empty


def table(detail_type, pid=0, formatted=False):
    """The table of any detail type (0 to 4) as a list of dicts; another type raises the
    library's error."""
    answer = _performance().Processes(pid, detail_type, bool(formatted))
    fields = _FIELDS.get(detail_type)
    if fields is None:
        raise automation.Error(automation.E_UNEXPECTED, "corvane",
                               f"No table layout is known for detail type {detail_type}")
    if answer is None:
        return []  # the library could not enumerate: no table
    columns = answer.ColumnArray
    data = answer.DataArray
    if columns is None and data is None:
        return []  # never sized
    if columns is None or data is None:
        raise _layout_error(detail_type)
    if detail_type in _PAIRS:
        if len(data) != len(fields) or any(len(item) != 2 for item in data):
            raise _layout_error(detail_type)
        row = {}
        for (key, caption, address), (item, value) in zip(fields, data):
            if item != caption:
                raise _layout_error(detail_type)
            row[key] = _address(value) if address else value
        return [row]
    if len(columns) != len(fields) or any(c[0] != f[1] for c, f in zip(columns, fields)):
        raise _layout_error(detail_type)
    keys = [key for key, _, _ in fields]
    addresses = [i for i, (_, _, address) in enumerate(fields) if address]
    if addresses:
        # The rows are fresh lists of this call: changed in place.
        for cells in data:
            for i in addresses:
                value = cells[i]
                if type(value) is int:
                    cells[i] = _HEX(value & _MASK)
                elif type(value) is float:
                    cells[i] = _address(value)
    return [dict(zip(keys, cells)) for cells in data]


def processes(formatted=False):
    """Every process: [{"pid": int, "name": str}, ...]."""
    return table(PROCESSES, 0, formatted)


def detail(pid, formatted=False):
    """One process: [{"pid", "handle", "name", "path", "user_time_ms", "kernel_time_ms",
    "base_address", "image_size", "entry_point"}]; handle 0 when it cannot be opened."""
    return table(DETAIL, pid, formatted)


def memory(pid, formatted=False):
    """A process's memory counters in bytes: [{"page_faults", "working_set", ...}]."""
    return table(MEMORY, pid, formatted)


def modules(pid, formatted=False):
    """Every image loaded in a process: [{"handle", "name", "base_address", "path",
    "image_size", "entry_point"}, ...]."""
    return table(MODULES, pid, formatted)


def drivers(formatted=False):
    """The kernel and its loaded modules: [{"base_address", "name", "path"}, ...]."""
    return table(DRIVERS, 0, formatted)
