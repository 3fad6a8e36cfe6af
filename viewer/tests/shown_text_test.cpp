// Hostile names in the viewer's windows, from the table that the routine's and the CLI's tests
// read: what a process's node, the details list and the drivers list show, that the node's
// " (ID:n)" still reads as written after the name when it is laid out, and that a library
// error reaches its message box escaped.
#include <QGlyphRun>
#include <QTextLayout>
#include <QTreeWidget>

#include <automation/utf.h>

#include <optional>
#include <vector>

#include "NodeText.h"
#include "ViewerTestSupport.h"
#include "frmSystemDrivers.h"
#include "hostile_names.h"

namespace {

using text::testing::HostileName;
using text::testing::kHostileNames;
using viewer_testing::Fake;
using viewer_testing::Messages;

constexpr LONG kId = 7748;
constexpr VARIANT_BOOL kTrue = VARIANT_TRUE;

// The name as the library hands it over: decoded from the system's bytes by the runtime's rules.
std::u16string Utf16(const char* utf8) {
    return automation::Utf8ToUtf16(utf8);
}

// What a node shows in front of its id.
QString NodeName(const HostileName& c) {
    const QString shown = QString::fromUtf8(c.shown);
    return c.rightToLeft ? QChar(0x2068) + shown + QChar(0x2069) : shown;
}

// The x of each character's first glyph when `text` is laid out as one line, as a view draws
// an item's text; nothing for a character that has no glyph of its own (an isolate).
std::vector<std::optional<qreal>> GlyphXs(const QString& text, const QFont& font,
                                          Qt::LayoutDirection direction) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine().setLineWidth(100000);
    layout.endLayout();
    std::vector<std::optional<qreal>> xs;
    for (int i = 0; i < text.size(); ++i) {
        const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
        if (runs.isEmpty() || runs.front().positions().isEmpty())
            xs.emplace_back();
        else
            xs.emplace_back(runs.front().positions().front().x());
    }
    return xs;
}

// Whether the "(ID:n)" of a node's text is laid out as written, left to right, after every
// glyph of the name: what a reader takes for the id is the id.
void ExpectIdReadsAfterTheName(const QString& nodeText, const QFont& font,
                               Qt::LayoutDirection direction) {
    SCOPED_TRACE(direction == Qt::LayoutDirectionAuto ? "by its first strong letter" : "as set");
    const qsizetype marker = nodeText.lastIndexOf(QStringLiteral(" (ID:"));
    ASSERT_GE(marker, 0);
    const std::vector<std::optional<qreal>> xs = GlyphXs(nodeText, font, direction);
    const auto open = static_cast<std::size_t>(marker + 1);  // the "(" after the blank
    ASSERT_TRUE(xs[open]);
    for (std::size_t i = open + 1; i < xs.size(); ++i) {
        ASSERT_TRUE(xs[i]) << i;
        EXPECT_GT(*xs[i], *xs[i - 1]) << "character " << i << " of the id is out of order";
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(marker); ++i) {
        if (xs[i]) {
            EXPECT_LT(*xs[i], *xs[open]) << "character " << i << " of the name is after the id";
        }
    }
}

class HostileNameTest : public viewer_testing::ViewerTest,
                        public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileNameTest, TheTreeAndTheDetailsShowItEscapedBesideItsOwnId) {
    const HostileName& c = GetParam();
    Fake().Table(DetailsProcesses, -1, 2, 1);
    Fake().Column(1, u"Process ID", 0.3);
    Fake().Column(2, u"Process Name", 0.7);
    Fake().Cell(1, 1, kId);
    Fake().Cell(1, 2, Utf16(c.name));
    Fake().Table(DetailsProcessEx, kId, 2, 1);
    Fake().Column(1, u"Item", 0.3);
    Fake().Column(2, Utf16(c.name), 0.7);  // a caption from the library, shown the same way
    Fake().Cell(1, 1, u"Process Name");
    Fake().Cell(1, 2, Utf16(c.name));
    frmTestPSAPI& form = ShowMainForm();

    forms::Node& node = form.tvwProcesses.Nodes().Item("Proc1");
    EXPECT_EQ(node.Text(), NodeName(c) + " (ID:7748)");
    // The load opened the node, and the id read back from it is the process's.
    EXPECT_EQ(Fake().Calls(), (std::vector<FakeCall>{{0, DetailsProcesses, kTrue},
                                                     {kId, DetailsProcessEx, kTrue}}));
    EXPECT_EQ(
        viewer::ProcessIdFromFullPath(form.tvwProcesses.Nodes().Item("Proc1_Memory").FullPath()),
        kId);
    // As the tree draws it (in its own direction), and where the text takes its direction from
    // its first strong letter (a label, a copy pasted elsewhere).
    const QTreeWidget* tree = form.tvwProcesses.TreeWidget();
    ExpectIdReadsAfterTheName(node.Text(), tree->font(), tree->layoutDirection());
    ExpectIdReadsAfterTheName(node.Text(), tree->font(), Qt::LayoutDirectionAuto);

    const forms::ListView& list = form.lstvwDetails;
    ASSERT_EQ(list.ListItems().Count(), 1);
    EXPECT_EQ(list.ListItems().Item(1).SubItems(1), QString::fromUtf8(c.shown));
    EXPECT_EQ(list.ColumnHeaders().Item(2).Text(), QString::fromUtf8(c.shown));
    EXPECT_TRUE(Messages().empty());
}

TEST_P(HostileNameTest, TheDriversListShowsItEscaped) {
    const HostileName& c = GetParam();
    Fake().Table(DetailDriver, -1, 3, 1);
    Fake().Column(1, u"Driver Name", 0.3);
    Fake().Column(2, u"Driver Path", 0.5);
    Fake().Column(3, u"Load Address", 0.2);
    Fake().Cell(1, 1, Utf16(c.name));
    Fake().Cell(1, 2, u"/lib/modules/" + Utf16(c.name));
    Fake().Cell(1, 3, Utf16(c.name));
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    const forms::ListView& list = form.DriversWindow()->lstvwDetails;
    ASSERT_EQ(list.ListItems().Count(), 1);
    const QString shown = QString::fromUtf8(c.shown);
    EXPECT_EQ(list.ListItems().Item(1).Text(), shown);
    EXPECT_EQ(list.ListItems().Item(1).SubItems(1), "/lib/modules/" + shown);
    EXPECT_EQ(list.ListItems().Item(1).SubItems(2), shown);
    EXPECT_TRUE(Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNameTest, ::testing::ValuesIn(kHostileNames),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                             return "Name" + std::to_string(info.index);
                         });

class ShownErrorTest : public viewer_testing::ViewerTest {};

TEST_F(ShownErrorTest, ALibraryErrorReachesItsMessageBoxEscaped) {
    // The box's own lines stay lines; the library's texts cannot add any, nor reorder them.
    Fake().Fail(DetailDriver, -1, static_cast<HRESULT>(0x8004082A),
                u"Corvane.OLEPerformance:\x1B[2JProcesses",
                u"Could not open \u202E7748\u202C at C:\\x1B\nsecond line\a");
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt,
              "Error 0x8004082A (-2147219414)\nSource: Corvane.OLEPerformance:\\x1B[2JProcesses\n"
              "Could not open \\u202E7748\\u202C at C:\\x1B\\nsecond line\\x07");
}

}  // namespace
