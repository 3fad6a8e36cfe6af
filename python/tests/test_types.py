"""The type information that the package carries (py.typed, corvane/__init__.pyi and
corvane/automation.pyi): it matches the modules as they are, and it lets a type checker catch a
psutil user's slips."""

import ast
import os
import subprocess
import sys

import corvane
import pytest
from corvane import automation

pytest.importorskip("mypy", reason="needs mypy (apt-get install python3-mypy)")

PACKAGE = os.path.dirname(corvane.__file__)


def mypy_run(*arguments, cwd):
    return subprocess.run([sys.executable, "-m", *arguments], capture_output=True, text=True,
                          cwd=cwd)


def test_the_stubs_match_the_modules(tmp_path):
    # stubtest imports both modules and compares every name, signature and class in the stubs
    # with them.
    done = mypy_run("mypy.stubtest", "corvane", "--allowlist",
                    os.environ["CORVANE_STUBTEST_ALLOWLIST"], cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_typed_rows_have_the_schemas_keys():
    # The stubs name each table's keys for type checkers; the schema names them at run time.
    with open(os.path.join(PACKAGE, "__init__.pyi")) as stub:
        tree = ast.parse(stub.read())
    rows = {node.name: [item.target.id for item in node.body if isinstance(item, ast.AnnAssign)]
            for node in tree.body if isinstance(node, ast.ClassDef)
            and any(getattr(base, "id", "") == "TypedDict" for base in node.bases)}
    names = {"processes": "_Process", "detail": "_Detail", "memory": "_Memory",
             "modules": "_Module", "drivers": "_Driver"}
    assert {table: rows[name] for table, name in names.items()} == corvane.KEYS
    assert set(names) == {table["name"] for table in automation._tables()}


USER_SCRIPT = """
import corvane
from corvane import automation

def first() -> int:
    try:
        info = corvane.detail(corvane.processes()[0]["pid"])
    except corvane.NoSuchProcess as error:
        return error.pid
    except corvane.AccessDenied as error:
        print(error.msg, error.number)
        return -1
    shown = corvane.memory(1, formatted=True)
    print(shown["working_set"], hex(info["base_address"] + 1), automation.Dispatch("x"))
    return info["pid"]
"""

SLIPS = """
import corvane
address: str = corvane.detail(1)["base_address"]
corvane.detail(1)["pidd"]
corvane.modules(1)[0]["name"] + 1
"""


def test_a_type_checker_reads_the_package(tmp_path):
    (tmp_path / "user.py").write_text(USER_SCRIPT)
    (tmp_path / "slips.py").write_text(SLIPS)
    done = mypy_run("mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                    "user.py", cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    done = mypy_run("mypy", "--no-incremental", "--cache-dir", os.devnull, "slips.py",
                    cwd=tmp_path)
    assert done.returncode == 1
    found = [line.split(": error: ")[1] for line in done.stdout.splitlines() if ": error: " in line]
    assert len(found) == 3, done.stdout
    assert 'has no key "pidd"' in found[1] and 'Did you mean "pid"' in done.stdout
