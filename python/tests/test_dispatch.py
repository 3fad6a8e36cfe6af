"""Creating objects through the registration, the errors they raise, the apartment rule and
the release of every reference when the Python objects go away."""

import gc
import os
import threading

import pytest
from corvane import automation

from conftest import run_corvane

VALUES_CLSID = "{619A3884-930B-446F-AB91-B1D5240FB053}"


def live_objects():
    """The test server's live objects (its class factories included), less the one asking."""
    gc.collect()
    return automation.Dispatch("PythonTest.Values").Objects - 1


def test_created_by_progid_or_clsid_text():
    by_name = automation.Dispatch("PythonTest.Values")
    by_clsid = automation.Dispatch(VALUES_CLSID)
    assert by_name.EchoLong(1) == by_clsid.EchoLong(1) == 1
    assert by_name != by_clsid  # two objects
    performance = automation.Dispatch("Corvane.OLEPerformance")
    assert "_OLEPerformance" in repr(performance)


@pytest.mark.parametrize("name,hresult", [
    ("No.Such.Class", automation.CO_E_CLASSSTRING),
    ("{00000000-0000-0000-0000-000000000001}", automation.REGDB_E_CLASSNOTREG),
    ("{not a clsid}", automation.CO_E_CLASSSTRING),
    ("", automation.CO_E_CLASSSTRING),
])
def test_a_class_that_cannot_be_created_is_an_error(name, hresult):
    with pytest.raises(automation.Error) as caught:
        automation.Dispatch(name)
    error = caught.value
    assert error.hresult == hresult and error.number == hresult - 2**32
    assert error.source and error.description
    assert str(error) == f"error {error.number} (0x{hresult:08X}) in {error.source}: " \
                         f"{error.description}"


def test_a_name_with_nul_is_refused():
    with pytest.raises(ValueError):
        automation.Dispatch("Python\0Test.Values")


def test_a_failing_member_carries_its_error_information():
    values = automation.Dispatch("PythonTest.Values")
    with pytest.raises(automation.Error) as caught:
        values.Fail(0x80040123 - 2**32, "it went\nwrong")
    error = caught.value
    assert (error.hresult, error.number) == (0x80040123, 0x80040123 - 2**32)
    assert (error.source, error.description) == ("PythonTest.Values", "it went\nwrong")
    assert error.args == (0x80040123, "PythonTest.Values", "it went\nwrong")
    # One line, as corvane writes it.
    assert str(error) == "error -2147221213 (0x80040123) in PythonTest.Values: it went wrong"


def test_errors_read_as_corvanes_error_line():
    performance = automation.Dispatch("Corvane.OLEPerformance")
    # A detail type the library does not know, and a process that does not exist.
    cases = [(lambda: performance.Processes(0, 7), ("call", "7")),
             (lambda: performance.Processes(2**31 - 2, 2), ("memory", str(2**31 - 2))),
             (lambda: performance.Processes(2**31 - 2, 4), ("modules", str(2**31 - 2)))]
    for call, arguments in cases:
        with pytest.raises(automation.Error) as caught:
            call()
        status, _, stderr = run_corvane(*arguments)
        assert status in (1, 3)
        assert "corvane: " + str(caught.value) == stderr.splitlines()[0]
        assert caught.value.source.startswith("Corvane.OLEPerformance:")


def test_error_constructed_in_python():
    error = automation.Error(automation.E_UNEXPECTED, "here", "what")
    assert str(error) == "error -2147418113 (0x8000FFFF) in here: what"
    assert error.number == -2147418113 and error.argument is None


def test_late_bound_table_members():
    performance = automation.Dispatch("Corvane.OLEPerformance")
    table = performance.Processes()  # every argument left out: the process list, raw
    rows, cols = table.DataRows, table.DataCols
    assert cols == 2 and rows > 0
    grid = table.DataArray
    assert grid.bounds == ((1, rows), (1, 2))
    assert table.ColumnArray[0][0] == "Process ID"
    # Item takes its subscripts by reference.
    row, col = automation.Ref(1), automation.Ref(2)
    assert table.Item(row, col) == grid[0][1]
    assert table.Item(xlngRow=1, xlngCol=1) == grid[0][0]
    named = performance.Processes(xlngDetailType=2, xblnFormatted=True, xlngProcessID=os.getpid())
    assert named.DataArray[1][1].endswith("KB")


def _in_thread(body):
    outcome = {}

    def run():
        try:
            outcome["value"] = body()
        except BaseException as error:  # noqa: B902 - handed back to the test
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome


@pytest.mark.parametrize("progid,call", [
    ("Corvane.OLEPerformance", lambda o: o.Processes(0, 0)),
    ("Corvane.OLEPerformance", lambda o: o.Processes),  # the name lookup itself
    ("PythonTest.Values", lambda o: o.EchoLong(1)),
    ("PythonTest.Values", lambda o: o.Label),
])
def test_an_object_used_from_another_thread_is_the_runtimes_error(progid, call):
    owner = automation.Dispatch(progid)
    outcome = _in_thread(lambda: call(owner))
    error = outcome.get("error")
    assert isinstance(error, automation.Error), outcome
    assert error.hresult == automation.RPC_E_WRONG_THREAD
    assert "another thread's apartment" in error.description
    call(owner)  # still fine on its own thread


def test_a_table_used_from_another_thread_is_refused_and_each_thread_has_its_own():
    table = automation.Dispatch("Corvane.OLEPerformance").Processes(0, 0)
    error = _in_thread(lambda: table.DataRows).get("error")
    assert isinstance(error, automation.Error)
    assert error.hresult == automation.RPC_E_WRONG_THREAD
    assert str(error).startswith("error -2147417842 (0x8001010E) in ")
    own = _in_thread(lambda: automation.Dispatch("Corvane.OLEPerformance").Processes(0, 0).DataRows)
    assert own.get("value", 0) > 0, own


def test_an_object_released_on_another_thread():
    values = automation.Dispatch("PythonTest.Values")
    before = live_objects()
    holder = [values.Child()]
    assert live_objects() == before + 1
    _in_thread(lambda: holder.clear())
    gc.collect()
    assert live_objects() == before


def test_references_are_released_when_python_objects_go_away():
    values = automation.Dispatch("PythonTest.Values")
    before = live_objects()
    children = [values.Child() for _ in range(25)]
    assert live_objects() == before + 25
    # Passing an object in and out adds no lasting reference.
    for child in children:
        values.EchoObject(child)
        values.EchoVariant([child, [child]])
        values.Replace(automation.Ref(child))
        values.NewChild(automation.Ref(child))
    method = children[0].EchoLong  # a member holds its object
    del children, child
    gc.collect()
    assert live_objects() == before + 1
    del method
    gc.collect()
    assert live_objects() == before
    # A failed call leaves nothing behind either.
    for _ in range(10):
        with pytest.raises(automation.Error):
            values.Fail(0x80040001 - 2**32, "no")
        with pytest.raises(TypeError):
            values.EchoVariant([values.Child(), object()])
    gc.collect()
    assert live_objects() == before
