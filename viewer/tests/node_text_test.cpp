// The node texts and the process id read back from them; the rounding of the layout; the
// ordinary conversions of cells.
#include <gtest/gtest.h>

#include <automation/automation.h>
#include <automation/holders.h>

#include <limits>

#include "CellValues.h"
#include "NodeText.h"
#include "Rounding.h"
#include "forms/error.h"

namespace {

// Checks how process names and ids become node texts and are read back, how layout values are
// rounded, and how cells and grids are read out of VARIANTs. Conversions that must fail run
// through ErrorNumber, which turns a thrown forms::RuntimeError into its number and gives 0 when
// nothing is thrown. An exception of another type passes through it and fails the test. No state
// is shared between the tests.
int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const forms::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(NodeText, TheProcessIdIsReadAtTheLastIdMarker) {
    struct Case {
        QString name;
        QString id;
    };
    // The names carry colons, parentheses and even a marker of their own. "x (ID:3)" with id 4
    // becomes "x (ID:3) (ID:4)", and 4 must come back, so neither the first colon nor the first
    // marker will do.
    for (const Case& c : {Case{"notepad.exe", "135"},
                          {"a:b", "7"},
                          {"x (ID:3)", "4"},
                          {"worker ) (job)", "0"},
                          {"C:\\tools\\run", "99999"},
                          {"", "12"}}) {
        QString text = viewer::ProcessNodeText(c.name, c.id);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(viewer::ProcessIdFromNodeText(text), c.id.toInt());
        // The path of a child node must yield its parent's id. The name "C:\tools\run" holds
        // backslashes itself, so the path can't simply be cut at the first one.
        EXPECT_EQ(viewer::ProcessIdFromFullPath(text + "\\Process Memory"), c.id.toInt());
    }
    EXPECT_EQ(viewer::ProcessNodeText("notepad.exe", "135"), "notepad.exe (ID:135)");
}

TEST(NodeText, TextsWithoutTheMarkerFollowTheFirstColon) {
    EXPECT_EQ(viewer::ProcessIdFromNodeText("odd: 42)"), 42);
    EXPECT_EQ(viewer::ProcessIdFromFullPath("odd: 42 )\\child"), 42);
    // Without any colon the answer is 0 and not an error.
    EXPECT_EQ(viewer::ProcessIdFromFullPath("no colon\\Process Memory"), 0);
    EXPECT_EQ(ErrorNumber([] { viewer::ProcessIdFromFullPath("x (ID:5\\child"); }), 5);  // no ")"
    // What stands between the marker and ")" must be a number; otherwise the conversion's error 13
    // comes through.
    EXPECT_EQ(ErrorNumber([] { viewer::ProcessIdFromNodeText("x (ID:abc)"); }), 13);
    EXPECT_EQ(ErrorNumber([] { viewer::ProcessIdFromNodeText("x (ID:)"); }), 13);
}

TEST(NodeText, TextToLongIsTheOrdinaryConversion) {
    struct Case {
        const char* text;
        std::int32_t value;
        int error;
    };
    // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. A number outside 32 bits
    // raises 6, while text that is no number raises 13.
    const Case cases[] = {
        {"135", 135, 0},
        {"  135 ", 135, 0},
        {"-7", -7, 0},
        {"+8", 8, 0},
        {"2.5", 2, 0},
        {"3.5", 4, 0},
        {"2147483647", 2147483647, 0},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), 0},
        {"2147483648", 0, 6},
        {"99999999999999", 0, 6},
        {"", 0, 13},
        {"12a", 0, 13},
        {"1 2", 0, 13},
        {"-", 0, 13},
        {".", 0, 13},
        {"\xd9\xa3", 0, 13},  // an Arabic-Indic digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t value = 0;
        int error = ErrorNumber([&] { value = viewer::TextToLong(QString::fromUtf8(c.text)); });
        EXPECT_EQ(error, c.error);
        // After an error value still holds its initial 0, so it is compared only where a result is
        // expected.
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double x, r;
    };
    // Only exact halves go to the even side: 1660.5 falls to 1660, while 25427.55 rises to 25428.
    for (Case c : {Case{0.5, 0},
                   {1.5, 2},
                   {2.5, 2},
                   {3.5, 4},
                   {-0.5, 0},
                   {-1.5, -2},
                   {1660.5, 1660},
                   {4013.47, 4013},
                   {4926.53, 4927},
                   {25427.45, 25427},
                   {25427.55, 25428},
                   {7, 7}})
        EXPECT_EQ(viewer::RoundHalfEven(c.x), c.r) << c.x;
}

TEST(CellValues, CellsAsTextAndAsNumbers) {
    automation::Variant empty, i4, i8, text, r8, null;
    VARIANT* v = i4.put();
    v->vt = VT_I4;
    v->lVal = -135;
    v = i8.put();
    v->vt = VT_I8;
    // This is 140737488355327, too large for 32 bits, so a conversion that went through a 32-bit
    // integer would show.
    v->llVal = 0x7FFFFFFFFFFFLL;
    v = text.put();
    v->vt = VT_BSTR;
    // A VT_BSTR must hold a string from SysAllocString, because clearing the VARIANT frees it with
    // SysFreeString.
    v->bstrVal = SysAllocString(u"0.3");
    v = r8.put();
    v->vt = VT_R8;
    v->dblVal = 0.53;
    null.put()->vt = VT_NULL;
    EXPECT_EQ(viewer::CellText(*empty.get()), "");
    EXPECT_EQ(viewer::CellText(*i4.get()), "-135");
    EXPECT_EQ(viewer::CellNumber(*i4.get()), -135);
    EXPECT_EQ(viewer::CellText(*i8.get()), "140737488355327");
    EXPECT_EQ(viewer::CellText(*text.get()), "0.3");
    EXPECT_EQ(viewer::CellNumber(*r8.get()), 0.53);
    // Empty counts as 0 and as an empty text, whereas Null raises 94 in both conversions.
    EXPECT_EQ(viewer::CellNumber(*empty.get()), 0);
    EXPECT_EQ(ErrorNumber([&] { viewer::CellText(*null.get()); }), 94);
    EXPECT_EQ(ErrorNumber([&] { viewer::CellNumber(*null.get()); }), 94);
    // By reference: the value referred to.
    automation::Variant ref;
    v = ref.put();
    v->vt = VT_BYREF | VT_I4;
    LONG referred = 12;
    v->plVal = &referred;
    EXPECT_EQ(viewer::CellText(*ref.get()), "12");
    ref.put();  // nothing of its own to free
}

TEST(CellValues, GridsRefuseWhatTheyDoNotHold) {
    viewer::Grid never;  // nothing read: Empty
    EXPECT_EQ(ErrorNumber([&] { never.Cell(1, 1); }), 13);
    viewer::Grid unsized;  // an array kind without an array
    VARIANT* none = unsized.Put();
    none->vt = VT_ARRAY | VT_VARIANT;
    none->parray = nullptr;
    EXPECT_EQ(ErrorNumber([&] { unsized.Cell(1, 1); }), 9);
    EXPECT_EQ(ErrorNumber([&] { unsized.UpperBound(1); }), 9);

    viewer::Grid grid;
    // Each bound is a count followed by a lower bound: rows 1 to 3, columns 1 to 2.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 1}};
    VARIANT* slot = grid.Put();
    slot->vt = VT_ARRAY | VT_VARIANT;
    slot->parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(slot->parray, nullptr);
    EXPECT_EQ(grid.UpperBound(1), 3);
    EXPECT_EQ(grid.UpperBound(2), 2);
    // SafeArrayCreate leaves new VARIANT elements Empty, so the last valid cell can be read before
    // anything is stored.
    EXPECT_EQ(grid.Cell(3, 2).vt, VT_EMPTY);
    EXPECT_EQ(ErrorNumber([&] { grid.Cell(4, 1); }), 9);
    EXPECT_EQ(ErrorNumber([&] { grid.Cell(0, 1); }), 9);
    EXPECT_EQ(ErrorNumber([&] { grid.Cell(1, 3); }), 9);
    // The array goes over with its bounds and the source becomes empty, so two grids never hold
    // the same array.
    viewer::Grid moved = std::move(grid);
    EXPECT_TRUE(grid.IsEmpty());
    EXPECT_EQ(moved.UpperBound(1), 3);
}

}  // namespace
