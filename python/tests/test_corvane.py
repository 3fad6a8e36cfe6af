"""The corvane package against the real library: the shape of every table (one dict for one
process, lists of dicts otherwise), the same rows as corvane --json with integer addresses,
display text with formatted=True, the exceptions a psutil user catches, and arguments refused
before any call."""

import enum
import json
import os
import pickle
import subprocess
import sys
import tempfile
import threading

import corvane
import pytest
from corvane import automation

from conftest import run_corvane

SCHEMA = {table["name"]: table["fields"] for table in automation._tables()}
ADDRESS_KEYS = {name: {key for key, _, kind in fields if kind == "address"}
                for name, fields in SCHEMA.items()}
TIME_KEYS = {key for key, _, kind in SCHEMA["detail"] if kind == "time"}
OPEN_PROCESS_FAILED = -2147219414  # the library's 2090: OpenProcess failed
MISSING = 2**31 - 2
LIST_TABLES = ["processes", "modules", "drivers"]


def corvane_json(*arguments):
    status, stdout, stderr = run_corvane(*arguments, "--json")
    assert status == 0, stderr
    return json.loads(stdout)["rows"]


def as_corvane_writes(table, row):
    """The row with its addresses as corvane --json writes them."""
    return {key: f"0x{value:016X}" if key in ADDRESS_KEYS[table] else value
            for key, value in row.items()}


def rows_of(table, pid):
    return getattr(corvane, table)(*([pid] if table in ("detail", "memory", "modules") else []))


@pytest.mark.parametrize("table", ["processes", "detail", "memory", "modules", "drivers"])
def test_each_table_has_its_shape_and_the_schemas_keys(sleeper, table):
    found = rows_of(table, sleeper.pid)
    keys = [key for key, _, _ in SCHEMA[table]]
    assert corvane.KEYS[table] == keys
    if table in LIST_TABLES:
        assert type(found) is list and found
        assert all(type(row) is dict and list(row) == keys for row in found)
    else:
        assert type(found) is dict and list(found) == keys


@pytest.mark.parametrize("table", ["detail", "memory", "modules", "drivers"])
def test_a_table_is_what_corvane_json_shows_with_integer_addresses(sleeper, table):
    # The child sleeps throughout: its times, counters and images stay as they are.
    ours = rows_of(table, sleeper.pid)
    rows = ours if table in LIST_TABLES else [ours]
    theirs = corvane_json(*([table, str(sleeper.pid)] if table != "drivers" else [table]))
    assert [as_corvane_writes(table, row) for row in rows] == theirs
    for row in rows:
        for key in ADDRESS_KEYS[table]:
            assert type(row[key]) is int and 0 <= row[key] < 2**64, (key, row[key])
        for key, value in row.items():
            assert type(value) in (int, str), (key, value)


def test_the_kernels_addresses_are_unsigned_and_times_whole_ints():
    kernel = corvane.drivers()[0]
    assert kernel["name"] == "vmlinux"
    # Negative as signed 64-bit numbers: given as their unsigned value.
    assert kernel["base_address"] >= 2**63
    info = corvane.detail(os.getpid())
    for key in TIME_KEYS:
        assert type(info[key]) is int and info[key] >= 0
    shown = corvane.detail(os.getpid(), formatted=True)
    assert all(shown[key].endswith("ms") for key in TIME_KEYS)


def test_this_process_from_its_own_tables():
    info = corvane.detail(os.getpid())
    assert info["pid"] == os.getpid() and info["handle"] != 0
    assert info["path"] == os.path.realpath("/proc/self/exe")
    assert info["image_size"] > 0 and info["entry_point"] > info["base_address"] > 0
    counters = corvane.memory(os.getpid())
    assert counters["working_set"] > 0 and counters["page_faults"] > 0
    images = corvane.modules(os.getpid())
    assert os.path.realpath(automation.__file__) in {m["path"] for m in images}
    assert all(m["handle"] == m["base_address"] for m in images if m["handle"])
    by_pid = {row["pid"]: row["name"] for row in corvane.processes()}
    assert os.getpid() in by_pid


@pytest.mark.parametrize("table", ["processes", "detail", "memory", "modules", "drivers"])
def test_formatted_is_corvanes_display_text(sleeper, table):
    if table == "processes":
        shown = corvane.processes(formatted=True)
        assert {"pid": sleeper.pid, "name": "sleep"} in shown
        return
    arguments = [str(sleeper.pid)] if table != "drivers" else []
    ours = getattr(corvane, table)(*map(int, arguments), formatted=True)
    status, stdout, _ = run_corvane(table, *arguments, "--json", "--formatted")
    assert status == 0
    assert (ours if table in LIST_TABLES else [ours]) == json.loads(stdout)["rows"]
    if table == "memory":
        assert ours["working_set"].endswith("KB")
    if table == "modules":
        # The handle, a double in the formatted table, is the same text as the load address.
        assert all(row["handle"] == row["base_address"] for row in ours)


@pytest.fixture
def thread_id():
    """The id of a thread of this process: no process has it."""
    release = threading.Event()
    thread = threading.Thread(target=release.wait)
    thread.start()
    yield thread.native_id
    release.set()
    thread.join()


@pytest.mark.parametrize("table", ["detail", "memory", "modules"])
@pytest.mark.parametrize("which", ["missing", "negative", "thread"])
def test_no_such_process(table, which, thread_id):
    pid = {"missing": MISSING, "negative": -5, "thread": thread_id}[which]
    with pytest.raises(corvane.NoSuchProcess) as caught:
        getattr(corvane, table)(pid)
    error = caught.value
    assert isinstance(error, corvane.Error) and isinstance(error, automation.Error)
    assert error.pid == pid and error.number == OPEN_PROCESS_FAILED
    # What corvane's exit 3 says on its last line.
    status, _, stderr = run_corvane(table, str(pid))
    assert status == 3
    assert stderr.splitlines()[-1] == "corvane: " + error.msg
    if which == "thread":
        assert error.msg == f"{pid} is a thread of process {os.getpid()}, not a process"
    if table == "detail":
        # The library answers without an error: this package names the failure.
        assert error.source == "corvane" and "handle 0" in error.description
    else:
        # The library's own error, as corvane's first line shows it.
        assert stderr.splitlines()[0] == "corvane: " + corvane.Error.__str__(error)
        assert error.source == f"Corvane.OLEPerformance:Fill{table.capitalize()}"
    assert str(error) == f"{error.msg} ({corvane.Error.__str__(error)})"


ACCESS_DENIED = """
import json, sys, corvane
out = {}
for table in ("detail", "memory", "modules"):
    try:
        getattr(corvane, table)(int(sys.argv[1]))
        out[table] = None
    except corvane.Error as error:
        out[table] = [type(error).__name__, getattr(error, "pid", None), str(error)]
print(json.dumps(out))
"""


@pytest.fixture
def open_folder():
    """A folder that every user may read."""
    with tempfile.TemporaryDirectory(prefix="corvane-python-test-") as folder:
        os.chmod(folder, 0o755)
        yield folder


def test_another_users_process_is_access_denied(open_folder):
    """As root: a child as user 65534 asks for this (root's) process. Else: pid 1, another
    user's process, where its memory map is refused."""
    if os.geteuid() == 0:
        owner, user = os.getpid(), 65534
        # A store that user 65534 may read, with the library registered by root.
        store = os.path.join(open_folder, "registry")
        done = subprocess.run([os.environ["CORVANE_REGSVR"], os.environ["CORVANE_MODULE"]],
                              env=dict(os.environ, AUTOMATION_REGISTRY=store),
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        os.chmod(store, 0o644)
        environment = dict(os.environ, AUTOMATION_REGISTRY=store, HOME="/nonexistent")
    else:
        owner, user, environment = 1, None, dict(os.environ)
        try:
            open("/proc/1/maps").close()
            pytest.skip("this user may read process 1's memory map: no process refuses it")
        except PermissionError:
            pass
    done = subprocess.run([sys.executable, "-c", ACCESS_DENIED, str(owner)], env=environment,
                          user=user, group=user, cwd="/", capture_output=True, text=True)
    if user is not None and "ModuleNotFoundError" in done.stderr:
        pytest.skip("user 65534 may not read the build folder")
    assert done.returncode == 0, done.stderr
    says = f"process {owner} exists but this user may not read it"
    for table, (kind, pid, text) in json.loads(done.stdout).items():
        assert (kind, pid) == ("AccessDenied", owner), (table, text)
        assert text.startswith(says) and "-2147219414 (0x8004082A)" in text, text


def test_process_zero_is_the_idle_process_not_a_missing_one():
    idle = corvane.detail(0)
    assert idle["pid"] == 0 and idle["handle"] == 0
    for table in (corvane.memory, corvane.modules):
        with pytest.raises(corvane.Error) as caught:
            table(0)
        assert type(caught.value) is corvane.Error
        assert caught.value.number == -2147219424  # the library's 2080: a zero ProcessID


def test_errors_keep_their_record_and_survive_pickling():
    with pytest.raises(corvane.NoSuchProcess) as caught:
        corvane.memory(MISSING)
    with pytest.raises(corvane.Error) as other:
        corvane.table(7)
    status, _, stderr = run_corvane("call", "7")
    assert "corvane: " + str(other.value) == stderr.splitlines()[0]
    for error in (caught.value, other.value, corvane.AccessDenied(1, "why", 0x8004082A)):
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error) and str(copy) == str(error)
        assert (copy.hresult, copy.number, copy.source, copy.description) == (
            error.hresult, error.number, error.source, error.description)
    assert (copy.pid, copy.msg) == (1, "why")


WRONG_ARGUMENTS = [
    (lambda: corvane.detail("abc"), TypeError, "pid must be an int, not str"),
    (lambda: corvane.memory(True), TypeError, "pid must be an int, not bool"),
    (lambda: corvane.modules(1.0), TypeError, "pid must be an int, not float"),
    (lambda: corvane.detail(None), TypeError, "pid must be an int, not NoneType"),
    (lambda: corvane.detail(2**31), ValueError, "from -2147483648 to 2147483647, not 2147483648"),
    (lambda: corvane.memory(-2**31 - 1), ValueError, "not -2147483649"),
    (lambda: corvane.processes("yes"), TypeError, "formatted must be a bool, not str"),
    (lambda: corvane.detail(1, None), TypeError, "formatted must be a bool, not NoneType"),
    (lambda: corvane.drivers(formatted=2), ValueError, "formatted must be True or False, not 2"),
    (lambda: corvane.table("1"), TypeError, "detail_type must be an int, not str"),
    (lambda: corvane.table(0, 2**40), ValueError, "pid must be a whole number"),
]


@pytest.mark.parametrize("call,exception,says", WRONG_ARGUMENTS)
def test_arguments_of_the_wrong_type_or_range(call, exception, says):
    with pytest.raises(exception) as caught:
        call()
    assert says in str(caught.value)


class Pid(enum.IntEnum):
    SELF = os.getpid()


def test_int_like_arguments_are_taken():
    assert corvane.detail(Pid.SELF, 0)["pid"] == os.getpid()
    assert type(corvane.detail(Pid.SELF, 1)["user_time_ms"]) is str


FRESH = """
import importlib.util, corvane
print(corvane.__version__, importlib.util.find_spec("automation"))
try:
    corvane.detail("abc")
except TypeError as error:
    print("TypeError", error)
try:
    corvane.processes()
except corvane.Error as error:
    print(type(error).__name__, hex(error.hresult))
"""


def test_a_fresh_interpreter_without_the_registration(tmp_path):
    # No store names the library: a wrong argument is refused before any call, and the first
    # call is corvane.Error. No top-level module automation is left.
    environment = dict(os.environ, AUTOMATION_REGISTRY=str(tmp_path / "registry"))
    done = subprocess.run([sys.executable, "-c", FRESH], env=environment, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        f"{os.environ['CORVANE_PROJECT_VERSION']} None",
        "TypeError pid must be an int, not str",
        f"Error {hex(automation.CO_E_CLASSSTRING)}"]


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


@pytest.mark.parametrize("module", [corvane, automation])
def test_every_public_name_is_documented(module):
    names = getattr(module, "__all__", None) or [n for n in dir(module) if not n.startswith("_")]
    undocumented = [name for name in names
                    if callable(getattr(module, name)) and not getattr(module, name).__doc__]
    assert module.__doc__ and len(module.__doc__.splitlines()) > 10
    assert not undocumented


def test_the_first_process_from_a_fresh_interpreter():
    # As a user of the build folder runs it: PYTHONPATH and the store come from the suite.
    done = subprocess.run([sys.executable, "-c", "import corvane; print(corvane.processes()[0])"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("{'pid': ") and "'name': " in done.stdout
