"""The corvane package against the real library: every table with the keys and values of
corvane --json, display text with formatted=True, and the library's errors."""

import json
import os
import subprocess
import sys
import threading

import automation
import corvane
import pytest

from conftest import run_corvane

# The pointer-sized fields of each table, as the schema declares them: written as hexadecimal
# text.
ADDRESS_KEYS = {table["name"]: {key for key, _, kind in table["fields"] if kind == "address"}
                for table in automation._tables()}


def corvane_json(*arguments):
    status, stdout, stderr = run_corvane(*arguments, "--json")
    assert status == 0, stderr
    return json.loads(stdout)["rows"]


def is_address(text):
    return isinstance(text, str) and len(text) == 18 and text.startswith("0x") and \
        int(text, 16) >= 0 and text[2:] == text[2:].upper()


def test_processes_list_this_process_and_a_child(sleeper):
    rows = corvane.processes()
    assert all(list(row) == corvane.KEYS["processes"] for row in rows)
    by_pid = {row["pid"]: row["name"] for row in rows}
    assert by_pid[sleeper.pid] == "sleep"
    assert os.getpid() in by_pid
    assert all(type(pid) is int and type(name) is str for pid, name in by_pid.items())
    shown = corvane.processes(formatted=True)
    assert any(row["name"] == "sleep" for row in shown)


@pytest.mark.parametrize("table", ["detail", "memory", "modules"])
def test_a_process_table_is_what_corvane_json_shows(sleeper, table):
    # The child sleeps throughout: its times, counters and images stay as they are.
    ours = getattr(corvane, table)(sleeper.pid)
    theirs = corvane_json(table, str(sleeper.pid))
    assert ours == theirs
    assert all(list(row) == corvane.KEYS[table] for row in ours)
    for row in ours:
        for key in ADDRESS_KEYS.get(table, ()):
            assert is_address(row[key]), (key, row[key])


def test_detail_and_modules_of_this_process():
    [row] = corvane.detail(os.getpid())
    assert row["pid"] == os.getpid() and row["handle"] != 0
    assert row["path"] == os.path.realpath("/proc/self/exe")
    assert type(row["image_size"]) is int and row["image_size"] > 0
    [counters] = corvane.memory(os.getpid())
    assert counters["working_set"] > 0 and counters["page_faults"] > 0
    paths = {m["path"] for m in corvane.modules(os.getpid())}
    assert os.path.realpath(automation.__file__) in paths


def test_drivers_as_corvane_json_shows():
    rows = corvane.drivers()
    assert rows == corvane_json("drivers")
    assert all(list(row) == corvane.KEYS["drivers"] and is_address(row["base_address"])
               for row in rows)


@pytest.mark.parametrize("table,arguments", [
    ("detail", True), ("memory", True), ("modules", True), ("drivers", False),
    ("processes", False)])
def test_formatted_is_corvanes_display_text(sleeper, table, arguments):
    args = (sleeper.pid,) if arguments else ()
    ours = getattr(corvane, table)(*args, formatted=True)
    if table == "processes":
        assert {"pid": sleeper.pid, "name": "sleep"} in [
            {"pid": int(r["pid"]), "name": r["name"]} for r in ours]
        return
    status, stdout, _ = run_corvane(table, *map(str, args), "--json", "--formatted")
    assert status == 0
    assert ours == json.loads(stdout)["rows"]
    if table == "memory":
        assert ours[0]["working_set"].endswith("KB")
    if table == "modules":
        # The handle, a double in the formatted table, is the same text as the load address.
        assert all(row["handle"] == row["base_address"] for row in ours)


def test_a_process_that_does_not_exist_is_the_librarys_error():
    missing = 2**31 - 2
    for table in ("memory", "modules"):
        with pytest.raises(automation.Error) as caught:
            getattr(corvane, table)(missing)
        assert caught.value.number == -2147219414  # the library's 2090 (OpenProcess failed)
        status, _, stderr = run_corvane(table, str(missing))
        assert status == 3
        assert "corvane: " + str(caught.value) == stderr.splitlines()[0]
    # The detail table answers without an error, with handle 0.
    [row] = corvane.detail(missing)
    assert row["handle"] == 0


def test_an_unknown_detail_type_is_the_librarys_error():
    with pytest.raises(automation.Error) as caught:
        corvane.table(5)
    _, _, stderr = run_corvane("call", "5")
    assert "corvane: " + str(caught.value) == stderr.splitlines()[0]


def test_each_thread_uses_an_object_of_its_own(sleeper):
    found = []
    errors = []

    def look():
        try:
            found.append(any(r["pid"] == sleeper.pid for r in corvane.processes()))
        except BaseException as error:  # noqa: B902 - handed back to the test
            errors.append(error)

    threads = [threading.Thread(target=look) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and found == [True] * 8


def test_the_first_process_from_a_fresh_interpreter():
    # As a user of the build folder runs it: PYTHONPATH and the store come from the suite.
    done = subprocess.run([sys.executable, "-c", "import corvane; print(corvane.processes()[0])"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("{'pid': ") and "'name': " in done.stdout
