"""Type information of the package corvane: Corvane's process tables as Python dicts."""

from typing import Any, Final, Literal, TypedDict, overload

from . import automation as automation

__version__: str
__all__ = [
    "processes",
    "detail",
    "memory",
    "modules",
    "drivers",
    "table",
    "Error",
    "NoSuchProcess",
    "AccessDenied",
    "KEYS",
    "PROCESSES",
    "DETAIL",
    "MEMORY",
    "DRIVERS",
    "MODULES",
]

PROCESSES: Final[int]
DETAIL: Final[int]
MEMORY: Final[int]
DRIVERS: Final[int]
MODULES: Final[int]
PROGID: Final[str]
KEYS: dict[str, list[str]]

# The rows of each table, raw (formatted=False). They name the keys of the library's schema,
# as KEYS does at run time; a test holds the two together.
class _Process(TypedDict):
    pid: int
    name: str

class _Detail(TypedDict):
    pid: int
    handle: int
    name: str
    path: str
    user_time_ms: int
    kernel_time_ms: int
    base_address: int
    image_size: int
    entry_point: int

class _Memory(TypedDict):
    page_faults: int
    working_set: int
    peak_working_set: int
    paged_pool: int
    peak_paged_pool: int
    nonpaged_pool: int
    peak_nonpaged_pool: int
    pagefile: int
    peak_pagefile: int

class _Module(TypedDict):
    handle: int
    name: str
    base_address: int
    path: str
    image_size: int
    entry_point: int

class _Driver(TypedDict):
    base_address: int
    name: str
    path: str

# A row as display text (formatted=True): text, and ids and counts as int.
_Shown = dict[str, int | str]

class Error(automation.Error): ...

class _ProcessError(Error):
    pid: int
    msg: str
    def __init__(
        self, pid: int, msg: str, hresult: int, source: str = ..., description: str = ...
    ) -> None: ...

class NoSuchProcess(_ProcessError): ...
class AccessDenied(_ProcessError): ...

def table(detail_type: int, pid: int = 0, formatted: bool = False) -> list[dict[str, Any]]: ...
@overload
def processes(formatted: Literal[False] = False) -> list[_Process]: ...
@overload
def processes(formatted: Literal[True]) -> list[_Shown]: ...
@overload
def processes(formatted: bool) -> list[_Process] | list[_Shown]: ...
@overload
def detail(pid: int, formatted: Literal[False] = False) -> _Detail: ...
@overload
def detail(pid: int, formatted: Literal[True]) -> _Shown: ...
@overload
def detail(pid: int, formatted: bool) -> _Detail | _Shown: ...
@overload
def memory(pid: int, formatted: Literal[False] = False) -> _Memory: ...
@overload
def memory(pid: int, formatted: Literal[True]) -> _Shown: ...
@overload
def memory(pid: int, formatted: bool) -> _Memory | _Shown: ...
@overload
def modules(pid: int, formatted: Literal[False] = False) -> list[_Module]: ...
@overload
def modules(pid: int, formatted: Literal[True]) -> list[_Shown]: ...
@overload
def modules(pid: int, formatted: bool) -> list[_Module] | list[_Shown]: ...
@overload
def drivers(formatted: Literal[False] = False) -> list[_Driver]: ...
@overload
def drivers(formatted: Literal[True]) -> list[_Shown]: ...
@overload
def drivers(formatted: bool) -> list[_Driver] | list[_Shown]: ...
