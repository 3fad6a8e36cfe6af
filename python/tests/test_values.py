"""Values both ways through the test server: a member per kind of value, arrays of any shape,
optional, named and by-reference arguments, properties."""

import math

import pytest
from corvane import automation

VT_EMPTY, VT_I2, VT_I4, VT_R8, VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL = 0, 2, 3, 5, 8, 9, 10, 11
VT_VARIANT, VT_UI1, VT_I8, VT_UI8, VT_ARRAY = 12, 17, 20, 21, 0x2000


@pytest.fixture
def values():
    return automation.Dispatch("PythonTest.Values")


# (member, value sent, value expected back)
ECHOES = [
    ("EchoLong", 0, 0),
    ("EchoLong", -2**31, -2**31),
    ("EchoLong", 2**31 - 1, 2**31 - 1),
    ("EchoLong", True, -1),  # a truth value coerced to LONG, as the platform does
    ("EchoLong", 2.6, 3),
    ("EchoLong", "42", 42),
    ("EchoLongLong", 2**63 - 1, 2**63 - 1),
    ("EchoLongLong", -2**63, -2**63),
    ("EchoLongLong", 2**40, 2**40),
    ("EchoShort", -32768, -32768),
    ("EchoDouble", 1.5, 1.5),
    ("EchoDouble", -0.0, -0.0),
    ("EchoDouble", math.inf, math.inf),
    ("EchoDouble", 7, 7.0),
    ("EchoBool", True, True),
    ("EchoBool", False, False),
    ("EchoBool", 5, True),
    ("EchoString", "", ""),
    ("EchoString", "plain", "plain"),
    ("EchoString", "wide 字 and \U0001F600", "wide 字 and \U0001F600"),
    ("EchoString", "nul\0inside", "nul\0inside"),
    ("EchoString", "lone \ud800 surrogate", "lone \ud800 surrogate"),
    ("EchoString", 12, "12"),
    ("EchoVariant", None, None),
    ("EchoVariant", 3, 3),
    ("EchoVariant", 2**33, 2**33),
    ("EchoVariant", 2**64 - 1, 2**64 - 1),
    ("EchoVariant", 0.25, 0.25),
    ("EchoVariant", "text", "text"),
    ("EchoVariant", False, False),
]


@pytest.mark.parametrize("member,sent,expected", ECHOES)
def test_values_come_back_as_sent(values, member, sent, expected):
    got = getattr(values, member)(sent)
    assert got == expected and type(got) is type(expected)
    if isinstance(expected, float) and expected == 0:
        assert math.copysign(1, got) == math.copysign(1, expected)


# Which automation type each Python value arrives as.
KINDS = [
    (None, VT_EMPTY),
    (True, VT_BOOL),
    (1, VT_I4),
    (-2**31, VT_I4),
    (2**31, VT_I8),
    (-2**31 - 1, VT_I8),
    (2**63, VT_UI8),
    (1.0, VT_R8),
    ("", VT_BSTR),
    ([1, 2], VT_ARRAY | VT_VARIANT),
    ((), VT_ARRAY | VT_VARIANT),
]


@pytest.mark.parametrize("value,vt", KINDS)
def test_python_values_arrive_as_their_automation_types(values, value, vt):
    assert values.TypeOf(value) == vt


def test_an_object_passes_both_ways_as_itself(values):
    child = values.Child()
    assert values.TypeOf(child) == VT_DISPATCH
    back = values.EchoObject(child)
    assert back == child and hash(back) == hash(child)
    assert values.EchoVariant(child) == child
    with pytest.raises(automation.Error) as caught:
        values.EchoObject(None)  # None is Empty, which is no object
    assert caught.value.hresult == automation.DISP_E_TYPEMISMATCH
    assert isinstance(back, automation.Dispatch) and "IValues" in repr(back)


@pytest.mark.parametrize("value,error", [
    (2**64, OverflowError),
    (-2**63 - 1, OverflowError),
    (object(), TypeError),
    ({"a": 1}, TypeError),
    (b"bytes", TypeError),
    ([[1, 2], [3]], TypeError),  # not rectangular
])
def test_values_without_an_automation_form_are_refused(values, value, error):
    with pytest.raises(error):
        values.EchoVariant(value)


@pytest.mark.parametrize("member,value", [
    ("EchoLong", 2**31),
    ("EchoLong", -2**31 - 1),
    ("EchoShort", 40000),
    ("EchoLongLong", 2**63),
])
def test_a_value_out_of_the_declared_range_is_the_runtimes_overflow(values, member, value):
    with pytest.raises(automation.Error) as caught:
        getattr(values, member)(value)
    assert caught.value.hresult == automation.DISP_E_OVERFLOW
    assert caught.value.argument == 0
    assert str(caught.value) == f"error -2147352566 (0x8002000A) in {member}: Out of present range"


def test_a_value_that_cannot_be_coerced_is_a_type_mismatch(values):
    with pytest.raises(automation.Error) as caught:
        values.EchoLong("not a number")
    assert caught.value.hresult == automation.DISP_E_TYPEMISMATCH
    assert caught.value.argument == 0


@pytest.mark.parametrize("shape,bounds", [
    ("0:3", ((0, 2),)),
    ("1:2,1:3", ((1, 2), (1, 3))),
    ("-2:2,5:1,0:3", ((-2, -1), (5, 5), (0, 2))),
    ("1:2,1:2,1:2,1:2", ((1, 2),) * 4),
    ("0:0", ((0, -1),)),
    ("1:3,1:0", ((1, 3), (1, 0))),
])
def test_arrays_of_any_shape_read_as_nested_lists_with_their_bounds(values, shape, bounds):
    array = values.MakeArray(shape)
    assert isinstance(array, automation.Array) and array.bounds == bounds

    # Every element is the text of its own subscripts: the outer list is the first subscript.
    def check(level, prefix, dims):
        (lower, upper), rest = dims[0], dims[1:]
        assert isinstance(level, list) and len(level) == upper - lower + 1
        for offset, item in enumerate(level):
            index = prefix + (lower + offset,)
            if rest and upper >= lower:
                check(item, index, rest)
            else:
                assert item == "(" + ",".join(map(str, index)) + ")"

    if all(u >= l for l, u in bounds):
        check(array, (), bounds)
    else:
        assert not array or all(not row for row in array)


@pytest.mark.parametrize("vt,expected", [
    (VT_I4, [1, 2, 3]),
    (VT_I2, [1, 2, 3]),
    (VT_UI1, [1, 2, 3]),
    (VT_I8, [1, 2, 3]),
    (VT_R8, [1.0, 2.0, 3.0]),
    (VT_BOOL, [True, True, True]),
    (VT_BSTR, ["1", "2", "3"]),
    (VT_VARIANT, [1, 2, 3]),
])
def test_arrays_of_every_element_type(values, vt, expected):
    array = values.MakeTypedArray(vt)
    assert array == expected and array.bounds == ((-1, 1),)
    assert [type(x) for x in array] == [type(x) for x in expected]


@pytest.mark.parametrize("sent,described", [
    ([1, "a", None], "vt=12 dims=0:3 [3:1; 8:a; 0:]"),
    ([[1, 2, 3], [4, 5, 6]], "vt=12 dims=0:2,0:3 [3:1; 3:4; 3:2; 3:5; 3:3; 3:6]"),
    ([], "vt=12 dims=0:0 []"),
    ([[True], [2.5]], "vt=12 dims=0:2,0:1 [11:True; 5:2.5]"),
])
def test_lists_are_sent_as_arrays_of_values(values, sent, described):
    assert values.DescribeArray(sent) == described


def test_an_array_read_goes_back_with_its_bounds(values):
    array = values.MakeArray("-2:2,5:1")
    assert values.DescribeArray(array) == "vt=12 dims=-2:2,5:1 [8:(-2,5); 8:(-1,5)]"
    assert values.EchoVariant(array) == array
    assert values.EchoVariant(array).bounds == ((-2, -1), (5, 5))


def test_optional_arguments_may_be_left_out_or_named(values):
    assert values.Options(1) == "first=1 second=7 third=missing"
    assert values.Options(1, 2) == "first=1 second=2 third=missing"
    assert values.Options(1, 2, "x") == "first=1 second=2 third=x"
    assert values.Options(1, third=3.5) == "first=1 second=7 third=3.5"
    assert values.Options(third="z", first=4) == "first=4 second=7 third=z"
    assert values.options(1, automation.Missing, 9) == "first=1 second=7 third=9"  # any case
    assert values._call("Options", 5) == "first=5 second=7 third=missing"


@pytest.mark.parametrize("call,hresult,argument", [
    (lambda v: v.Options(), automation.DISP_E_PARAMNOTOPTIONAL, None),
    (lambda v: v.Options(1, 2, 3, 4), automation.DISP_E_BADPARAMCOUNT, None),
    (lambda v: v.Options(1, nosuch=2), automation.DISP_E_UNKNOWNNAME, "nosuch"),
    (lambda v: v.Options(1, first=2), automation.DISP_E_PARAMNOTFOUND, "first"),
])
def test_wrong_arguments_are_the_runtimes_errors(values, call, hresult, argument):
    with pytest.raises(automation.Error) as caught:
        call(values)
    assert caught.value.hresult == hresult
    assert caught.value.argument == argument
    assert caught.value.source == "Options"


@pytest.mark.parametrize("call", [
    lambda v: v.Options(1, **{"\udc80": 2}),
    lambda v: v.Options(**{"first": 1, "thi\ud800rd": 2}),
    lambda v: v._call("Options", 1, **{"\udfff": 2}),
    lambda v: automation.Dispatch("Corvane.OLEPerformance").Processes(**{"\udc80": 1}),
])
def test_a_keyword_that_is_not_valid_text_is_a_type_error(values, call):
    # A lone surrogate cannot be a parameter's name: refused before the call, naming it.
    with pytest.raises(TypeError, match=r"keyword argument '.*\\ud[8-f][0-9a-f]{2}.*' of "
                                        r"(Options|Processes) cannot name a parameter") as caught:
        call(values)
    assert isinstance(caught.value.__cause__, UnicodeEncodeError)
    assert values.Options(1, third=3) == "first=1 second=7 third=3"  # the object still serves


def test_by_reference_arguments_take_what_the_callee_wrote(values):
    number = automation.Ref(21)
    assert values.Twice(number) is None and number.value == 42
    values.Twice(number)
    assert number.value == 84 and type(number.value) is int

    text = automation.Ref("ab")
    values.Append(text, "cd")
    assert text.value == "abcd"
    named = automation.Ref("x")
    values.Append(tail="y", text=named)
    assert named.value == "xy"

    anything = automation.Ref(5)
    values.Replace(anything)
    assert anything.value == "replaced"

    # Coerced to the declared type on the way in, read back as that type.
    coerced = automation.Ref("7")
    values.Twice(coerced)
    assert coerced.value == 14

    child = automation.Ref(None)  # an object the callee writes
    values.NewChild(child)
    assert isinstance(child.value, automation.Dispatch) and child.value.EchoLong(3) == 3
    values.NewChild(child)  # replaced: the callee releases the one it was given

    plain = 21  # a value that is no Ref is passed and left alone
    values.Twice(plain)
    assert plain == 21


def test_a_by_reference_value_that_does_not_fit_is_refused(values):
    with pytest.raises(automation.Error) as caught:
        values.Twice(automation.Ref(2**40))
    assert caught.value.hresult == automation.DISP_E_OVERFLOW and caught.value.argument == 0


def test_properties_read_and_write(values):
    assert values.Label == ""
    values.Label = "named"
    assert values.Label == "named"
    values.label = 12  # any case; coerced to text
    assert values.LABEL == "12"
    assert values.Nothing() is None
    with pytest.raises(automation.Error) as caught:
        values.Objects = 3  # no setter
    assert caught.value.hresult == automation.DISP_E_MEMBERNOTFOUND


def test_methods_are_callables_and_unknown_names_are_attribute_errors(values):
    method = values.EchoLong
    assert callable(method) and method(5) == 5 and "EchoLong" in repr(method)
    assert not hasattr(values, "NoSuchMember")
    assert getattr(values, "NoSuchMember", "default") == "default"
    with pytest.raises(automation.UnknownNameError) as caught:
        values.NoSuchMember
    assert isinstance(caught.value, automation.Error)
    assert caught.value.hresult == automation.DISP_E_UNKNOWNNAME
    assert str(caught.value) == "error -2147352570 (0x80020006) in NoSuchMember: Unknown name"
    with pytest.raises(AttributeError):
        values.__deepcopy__  # protocol names never reach the object


def test_a_list_that_holds_itself_is_refused(values):
    looped = [1]
    looped.append(looped)
    with pytest.raises(ValueError):
        values.EchoVariant(looped)
    deep = "leaf"
    for _ in range(32 * 33):  # 32 dimensions at each of 33 levels
        deep = [deep]
    with pytest.raises(ValueError):
        values.EchoVariant(deep)
    assert values.EchoVariant([[[["fine"]]]]) == [[[["fine"]]]]


def test_a_list_emptied_while_it_is_sent_goes_as_it_was(values):
    # isinstance asks an element for its __class__, which here runs Python code that empties
    # the list being walked, or rebinds the Ref whose value is being converted.
    outer = []

    class Emptying(list):
        @property
        def __class__(self):
            outer.clear()
            return list

    outer.extend(["a" * 3, Emptying(["b"]), "c" * 3, "d" * 3])
    assert values.DescribeArray(outer) == "vt=12 dims=0:4 [8:aaa; 8204:?; 8:ccc; 8:ddd]"
    assert outer == []

    class Rebinding(list):
        @property
        def __class__(self):
            ref.value = None  # the last reference to this list but the caller's
            return list

    ref = automation.Ref(Rebinding(["x" * 3]))
    values.Replace(ref)
    assert ref.value == "replaced"


@pytest.mark.parametrize("ragged", [
    [[], [1, 2]],
    [[], 1],
    [[[]], [[1]]],
    ([], [[]]),
])
def test_a_ragged_list_with_an_empty_first_row_is_refused(values, ragged):
    with pytest.raises(TypeError, match="rectangular"):
        values.DescribeArray(ragged)
    assert values.DescribeArray([[], ()]) == "vt=12 dims=0:2,0:0 []"


@pytest.mark.parametrize("dims", [33, 65535])
def test_an_array_of_more_dimensions_than_can_be_read_is_refused(values, dims):
    with pytest.raises(automation.Error) as caught:
        values.MakeArray(",".join(["0:1"] * dims))
    assert caught.value.hresult == automation.DISP_E_BADVARTYPE
    assert "32" in caught.value.description
    assert values.MakeArray(",".join(["0:1"] * 32)).bounds == ((0, 0),) * 32


@pytest.mark.parametrize("shape", ["0:16777216,0:0", "0:5000,0:5000,0:0", "0:4096,0:4096,0:1,0:0"])
def test_an_empty_array_that_would_take_too_many_lists_is_refused(values, shape):
    with pytest.raises(automation.Error) as caught:
        values.MakeArray(shape)
    assert caught.value.hresult == automation.E_OUTOFMEMORY
    assert values.MakeArray("0:1000,0:0") == [[]] * 1000
    assert values.MakeArray("0:1000,0:3,0:0") == [[[]] * 3] * 1000
