// The picture box's automatic drag with the real mouse: the outline follows the mouse, the
// release over a control raises its DragDrop with the source and the position in twips
// relative to the receiver, and a release anywhere else changes nothing. And the splitter
// pointer drawn in code.
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "forms/forms.h"
#include "support/qt_test_support.h"

namespace {

struct Drop {
    forms::Control* receiver;
    forms::Control* source;
    float x;
    float y;
};

class DragForm : public forms::Form {
  public:
    DragForm() : bar(*this), tree(*this), list(*this), button(*this) {
        SetClientSize(9180, 5775);
        tree.Move(90, 360, 3576, 4800);
        bar.Move(3666, 360, 60, 4800);
        list.Move(3756, 360, 5364, 4800);
        button.Move(8025, 5280, 1065, 375);
        bar.SetBorderStyle(forms::vbBSNone);
        bar.SetDragMode(forms::vbAutomatic);
        bar.SetMouseIcon(forms::SplitterCursor());
        tree.OnDragDrop([this](forms::Control& s, float x, float y) {
            drops.push_back({&tree, &s, x, y});
        });
        list.OnDragDrop([this](forms::Control& s, float x, float y) {
            drops.push_back({&list, &s, x, y});
        });
        Show();
    }
    forms::PictureBox bar;
    forms::TreeView tree;
    forms::ListView list;
    forms::CommandButton button;  // handles no drop
    std::vector<Drop> drops;
};

// Window pixels of a point given in client twips.
QPoint At(float x, float y) {
    return QPoint(static_cast<int>(x / 15), static_cast<int>(y / 15));
}

// Presses on the bar, moves to each point of the window in turn and releases at the last.
void Drag(DragForm& form, std::vector<QPoint> path) {
    QWidget* bar = form.bar.Widget();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, 100));
    for (QPoint p : path)
        QTest::mouseMove(bar, bar->mapFrom(form.Window(), p));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier,
                        bar->mapFrom(form.Window(), path.back()));
}

TEST(PictureBoxDrag, TheOutlineFollowsAndTheReceiverGetsTheDrop) {
    DragForm form;
    QWidget* bar = form.bar.Widget();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, 100));
    EXPECT_TRUE(form.bar.Dragging());
    EXPECT_EQ(form.bar.DragOutline(), bar->geometry());
    QPoint target = At(4005, 1500);  // over the list
    QTest::mouseMove(bar, bar->mapFrom(form.Window(), target));
    // The outline keeps the grab point under the mouse; the bar itself stays.
    EXPECT_EQ(form.bar.DragOutline().topLeft(), target - QPoint(2, 100));
    EXPECT_FLOAT_EQ(form.bar.Left(), 3666);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, bar->mapFrom(form.Window(), target));
    EXPECT_FALSE(form.bar.Dragging());

    ASSERT_EQ(form.drops.size(), 1u);
    EXPECT_EQ(form.drops[0].receiver, &form.list);
    EXPECT_EQ(form.drops[0].source, &form.bar);
    // Relative to the list: its Left plus X is where the mouse was let go (267 px = 4005 tw).
    EXPECT_FLOAT_EQ(form.drops[0].x, 4005 - 3756);
    EXPECT_FLOAT_EQ(form.drops[0].y, 1500 - 360);

    Drag(form, {At(990, 3000)});  // over the tree
    ASSERT_EQ(form.drops.size(), 2u);
    EXPECT_EQ(form.drops[1].receiver, &form.tree);
    EXPECT_FLOAT_EQ(form.drops[1].x, 990 - 90);
    EXPECT_FLOAT_EQ(form.drops[1].y, 3000 - 360);
}

TEST(PictureBoxDrag, ADropElsewhereChangesNothing) {
    DragForm form;
    const std::vector<QPoint> places = {
        At(8400, 5400),  // the button, which handles no drop
        At(3690, 2000),  // the bar itself
        At(4000, 100),   // the bare form
    };
    for (QPoint p : places)
        Drag(form, {At(2000, 2000), p});
    EXPECT_TRUE(form.drops.empty());
    EXPECT_FALSE(form.bar.Dragging());
}

TEST(PictureBoxDrag, ManualDragModeStartsNoDrag) {
    DragForm form;
    form.bar.SetDragMode(forms::vbManual);
    Drag(form, {At(4005, 1500)});
    EXPECT_TRUE(form.drops.empty());
    EXPECT_THROW(form.bar.SetDragMode(2), forms::RuntimeError);
}

TEST(SplitterCursor, ABarCrossedByADoubleArrowWithItsHotSpotAt15) {
    QCursor cursor = forms::SplitterCursor();
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), QPoint(15, 15));
    EXPECT_EQ(cursor.bitmap().size(), QSize(32, 32));
    EXPECT_EQ(cursor.mask().size(), QSize(32, 32));

    QImage image = forms::SplitterCursorImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    auto black = [&](int x, int y) { return image.pixelColor(x, y) == QColor(Qt::black); };
    auto clear = [&](int x, int y) { return image.pixelColor(x, y).alpha() == 0; };
    for (int y = 8; y <= 23; ++y)
        EXPECT_TRUE(black(15, y) && black(16, y)) << y;  // the bar
    for (int x = 4; x <= 27; ++x)
        EXPECT_TRUE(black(x, 15)) << x;           // the shaft
    EXPECT_TRUE(black(5, 13) && black(5, 17));    // left head widens away from its tip
    EXPECT_TRUE(black(26, 13) && black(26, 17));  // right head
    EXPECT_FALSE(black(15, 5));                   // the bar is short
    EXPECT_TRUE(clear(0, 0) && clear(31, 31) && clear(15, 2));
    EXPECT_EQ(image.pixelColor(15, 7), QColor(Qt::white));  // outlined
}

}  // namespace
