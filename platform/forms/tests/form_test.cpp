// Forms: load, show, resize from the program and from the window, the refusal to size a
// minimized or maximized form, unload and the close box, the cancel button and access keys,
// and the focus order.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "support/qt_test_support.h"

namespace {

using forms::testing::Messages;

class RecordingForm : public forms::Form {
  public:
    RecordingForm() : ok(*this), cancel(*this), label(*this) {
        SetClientSize(9180, 5775);
        ok.Move(120, 120, 1065, 375);
        ok.SetCaption("&Refresh");
        cancel.Move(1320, 120, 1065, 375);
        cancel.SetCaption("Exit");
        cancel.SetCancel(true);
        label.SetCaption("Processes:");
        ok.OnClick([this] { events.push_back("ok"); });
        cancel.OnClick([this] { events.push_back("cancel"); });
    }

    std::vector<std::string> events;
    std::vector<float> heightsSeen;  // ScaleHeight at each Form_Resize
    std::function<void()> onResize;
    int cancelUnload = 0;

    forms::CommandButton ok;
    forms::CommandButton cancel;
    forms::Label label;

  protected:
    void Form_Load() override { events.push_back("load"); }
    void Form_Resize() override {
        events.push_back("resize");
        heightsSeen.push_back(ScaleHeight());
        if (onResize)
            onResize();
    }
    void Form_Unload(int& cancelFlag) override {
        events.push_back("unload");
        cancelFlag = cancelUnload;
    }
};

class FormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Messages().shown.clear();
        forms::App::SetEXEName("formtest");
    }
};

TEST_F(FormTest, LoadRunsOnceAndTheFirstShowRaisesOneResize) {
    RecordingForm form;
    form.Load();
    form.Load();
    EXPECT_EQ(form.events, (std::vector<std::string>{"load"}));
    EXPECT_FALSE(form.IsShown());
    form.Show();
    forms::testing::ProcessEvents();
    // The window's own resize event for the size already known raises no second one.
    EXPECT_EQ(form.events, (std::vector<std::string>{"load", "resize"}));
    form.Show();  // already shown: brought forward only
    EXPECT_EQ(form.events.size(), 2u);
}

TEST_F(FormTest, SizesAreKeptInTwipsAndTheOuterSizeAddsTheFrame) {
    RecordingForm form;
    form.Show();
    EXPECT_FLOAT_EQ(form.ScaleWidth(), 9180);
    EXPECT_FLOAT_EQ(form.ScaleHeight(), 5775);
    // 15 twips a pixel at the offscreen screen's 96 DPI.
    EXPECT_DOUBLE_EQ(forms::TwipsPerPixelX(), 15.0);
    EXPECT_EQ(form.Window()->size(), QSize(612, 385));
    QSize frame = form.Window()->frameGeometry().size() - form.Window()->size();
    EXPECT_FLOAT_EQ(form.Width(), 9180 + frame.width() * 15.0f);
    EXPECT_FLOAT_EQ(form.Height(), 5775 + frame.height() * 15.0f);

    form.SetHeight(2500);
    EXPECT_FLOAT_EQ(form.Height(), 2500);
    EXPECT_FLOAT_EQ(form.ScaleHeight(), 2500 - frame.height() * 15.0f);
    form.SetWidth(6500);
    EXPECT_FLOAT_EQ(form.Width(), 6500);
}

TEST_F(FormTest, SettingTheSizeRaisesFormResizeInsideTheCall) {
    RecordingForm form;
    form.Show();
    form.events.clear();
    form.heightsSeen.clear();
    form.SetClientSize(9180, 3000);
    // Raised before SetClientSize returned, and seeing the new size.
    ASSERT_EQ(form.events, (std::vector<std::string>{"resize"}));
    EXPECT_FLOAT_EQ(form.heightsSeen[0], 3000);

    // A handler that enforces a minimum re-enters itself through the size it sets: the
    // nested resize runs whole before the outer one goes on.
    form.events.clear();
    form.heightsSeen.clear();
    form.onResize = [&] {
        if (form.ScaleHeight() < 2000)
            form.SetClientSize(form.ScaleWidth(), 2000);
    };
    form.SetClientSize(9180, 1000);
    EXPECT_EQ(form.heightsSeen, (std::vector<float>{1000, 2000}));
    EXPECT_FLOAT_EQ(form.ScaleHeight(), 2000);
}

TEST_F(FormTest, AResizeByTheUserIsReadBackInTwipsAndRaisesFormResize) {
    RecordingForm form;
    form.Show();
    form.events.clear();
    form.Window()->resize(700, 400);  // as the window manager would
    forms::testing::ProcessEvents();
    EXPECT_EQ(form.events, (std::vector<std::string>{"resize"}));
    EXPECT_FLOAT_EQ(form.ScaleWidth(), 10500);
    EXPECT_FLOAT_EQ(form.ScaleHeight(), 6000);
}

TEST_F(FormTest, TheMinimumSizeReachesTheWindowAndStopsAShrinkFromOutside) {
    RecordingForm form;
    form.SetMinimumSize(6500, 2500);
    form.Show();
    QWidget* window = form.Window();
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize minimum(forms::TwipsToPixels(6500 - frame.width() * 15.0, 15),
                        forms::TwipsToPixels(2500 - frame.height() * 15.0, 15));
    EXPECT_EQ(window->minimumSize(), minimum);
    form.events.clear();
    window->resize(100, 50);  // as the window manager's handle would
    forms::testing::ProcessEvents();
    EXPECT_EQ(window->size(), minimum);
    EXPECT_FLOAT_EQ(form.ScaleWidth(), minimum.width() * 15.0f);
    EXPECT_EQ(form.events, (std::vector<std::string>{"resize"}));
    // The program's own size below it is kept as set; the window shows the minimum.
    form.SetClientSize(3000, 1000);
    EXPECT_FLOAT_EQ(form.ScaleWidth(), 3000);
    EXPECT_EQ(window->size(), minimum);

    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        try {
            form.SetMinimumSize(bad, 2500);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const forms::RuntimeError& e) {
            EXPECT_EQ(e.Number(), 380);
            EXPECT_EQ(e.Source(), "formtest");
            EXPECT_EQ(e.Description(), "Invalid property value");
        }
    }
}

TEST_F(FormTest, AMinimizedOrMaximizedFormRefusesToBeMovedOrSized) {
    for (int state : {forms::vbMinimized, forms::vbMaximized}) {
        SCOPED_TRACE(state);
        RecordingForm form;
        form.Show();
        form.events.clear();
        form.SetWindowState(state);
        forms::testing::ProcessEvents();
        EXPECT_EQ(form.WindowState(), state);
        // The change of state is a change of size.
        ASSERT_FALSE(form.events.empty());
        EXPECT_EQ(form.events.front(), "resize");
        if (state == forms::vbMinimized) {
            EXPECT_FLOAT_EQ(form.ScaleWidth(), 0);
            EXPECT_FLOAT_EQ(form.ScaleHeight(), 0);
        }
        const std::vector<std::function<void()>> attempts = {
            [&] { form.SetHeight(2500); },
            [&] { form.SetWidth(6500); },
            [&] { form.SetLeft(0); },
            [&] { form.SetTop(0); },
            [&] { form.SetClientSize(9180, 5775); },
        };
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "no error";
            } catch (const forms::RuntimeError& e) {
                EXPECT_EQ(e.Number(), 384);
                EXPECT_EQ(e.Source(), "formtest");
                EXPECT_EQ(e.Description(),
                          "A form can't be moved or sized while minimized or maximized");
            }
        }
        form.SetWindowState(forms::vbNormal);
        forms::testing::ProcessEvents();
        form.SetHeight(3000);  // normal again: allowed
        EXPECT_FLOAT_EQ(form.Height(), 3000);
    }
}

TEST_F(FormTest, UnloadRaisesFormUnloadAndHonoursCancel) {
    RecordingForm form;
    form.Show();
    form.events.clear();
    form.cancelUnload = 1;
    form.Unload();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_TRUE(form.Window()->isVisible());
    form.cancelUnload = 0;
    form.Unload();
    form.Unload();  // unloaded already: nothing more
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_FALSE(form.Window()->isVisible());
    EXPECT_EQ(form.events, (std::vector<std::string>{"unload", "unload"}));
}

TEST_F(FormTest, TheCloseBoxUnloadsLikeTheProgram) {
    RecordingForm form;
    form.Show();
    form.events.clear();
    form.cancelUnload = 1;
    EXPECT_FALSE(form.Window()->close());
    EXPECT_TRUE(form.IsLoaded());
    form.cancelUnload = 0;
    EXPECT_TRUE(form.Window()->close());
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(form.events, (std::vector<std::string>{"unload", "unload"}));
}

TEST_F(FormTest, EscPressesTheCancelButtonAndAltPressesTheAccessKey) {
    RecordingForm form;
    form.SetTabOrder({&form.ok, &form.cancel});
    form.Show();
    form.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Window()));
    form.events.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(form.events, (std::vector<std::string>{"cancel"}));
    // The access key presses the button as a click that the user can see: it lands a moment
    // later.
    QTest::keyClick(form.Window(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(forms::testing::WaitFor([&] { return form.events.size() == 2; }));
    EXPECT_EQ(form.events, (std::vector<std::string>{"cancel", "ok"}));

    form.cancel.SetCancel(false);
    form.events.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(form.events.empty());
}

TEST_F(FormTest, TheFocusOrderIsTheOneSetAndLabelsTakeNoFocus) {
    RecordingForm form;
    // The label is passed over; the first control that takes the focus has it on opening.
    form.SetTabOrder({&form.label, &form.cancel, &form.ok});
    form.Show();
    form.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Window()));
    EXPECT_EQ(QApplication::focusWidget(), form.cancel.Widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.ok.Widget());
    EXPECT_EQ(form.label.Widget()->focusPolicy(), Qt::NoFocus);
}

TEST_F(FormTest, AnErrorEscapingAnEventHandlerIsReportedAndTheFormCarriesOn) {
    forms::App::SetTitle("Form Test Tool");
    RecordingForm form;
    form.ok.OnClick([] { throw forms::RuntimeError(-2147219414, "Lib:Fill", "it ended"); });
    form.Show();
    Messages().shown.clear();
    form.ok.SetValue(true);
    ASSERT_EQ(Messages().shown.size(), 1u);
    EXPECT_EQ(Messages().shown[0].prompt,
              "Error 0x8004082A (-2147219414)\nSource: Lib:Fill\nit ended");
    EXPECT_EQ(Messages().shown[0].title, "Form Test Tool");
    EXPECT_EQ(Messages().shown[0].style, forms::vbCritical);
    // Still working: the next event is delivered as usual.
    form.cancel.SetValue(true);
    EXPECT_EQ(form.events.back(), "cancel");
}

}  // namespace
