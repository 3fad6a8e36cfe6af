"""Type information of corvane.automation, the late-bound client of the automation runtime."""

from typing import Any, Final

__version__: str

class Error(Exception):
    hresult: int
    number: int
    source: str
    description: str
    argument: int | str | None
    def __init__(self, hresult: int, source: str = ..., description: str = ...) -> None: ...

class UnknownNameError(Error, AttributeError): ...

class Array(list[Any]):
    bounds: tuple[tuple[int, int], ...]

Missing: Final[Any]

class Dispatch:
    def __init__(self, name: str) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...
    def _call(self, name: str, *args: Any, **kwargs: Any) -> Any: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Member:
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

class Ref:
    value: Any
    def __init__(self, value: Any = None) -> None: ...

E_UNEXPECTED: Final[int]
E_NOINTERFACE: Final[int]
E_POINTER: Final[int]
E_FAIL: Final[int]
E_INVALIDARG: Final[int]
E_OUTOFMEMORY: Final[int]
CO_E_CLASSSTRING: Final[int]
REGDB_E_CLASSNOTREG: Final[int]
RPC_E_WRONG_THREAD: Final[int]
DISP_E_UNKNOWNNAME: Final[int]
DISP_E_MEMBERNOTFOUND: Final[int]
DISP_E_PARAMNOTFOUND: Final[int]
DISP_E_TYPEMISMATCH: Final[int]
DISP_E_BADVARTYPE: Final[int]
DISP_E_EXCEPTION: Final[int]
DISP_E_OVERFLOW: Final[int]
DISP_E_BADPARAMCOUNT: Final[int]
DISP_E_PARAMNOTOPTIONAL: Final[int]

# The package corvane's own helpers.
_OPEN_PROCESS_FAILED: Final[int]

def _error_text(hresult: int, source: str, description: str) -> str: ...
def _tables() -> list[dict[str, Any]]: ...
def _records(
    performance: Dispatch, pid: int, detail_type: int, formatted: bool
) -> list[dict[str, Any]]: ...
def _not_opened(pid: int) -> tuple[str | None, str]: ...
