// Controls: twips kept exactly as set and drawn at the nearest pixel, refused values, labels
// that size themselves, control arrays, buttons, message boxes and the report of an error
// that escapes a handler.
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "forms/forms.h"
#include "support/qt_test_support.h"

namespace {

using forms::testing::Messages;

// A form with nothing added, there to give the controls a parent.
class Plain : public forms::Form {};

// Runs f and checks the number, description and source of the RuntimeError it must raise. A
// missing error is recorded as a failure but lets the test go on; an exception of another type
// passes through to the test framework.
void ExpectError(const std::function<void()>& f, int number, const QString& description) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const forms::RuntimeError& e) {
        EXPECT_EQ(e.Number(), number);
        EXPECT_EQ(e.Description(), description);
        EXPECT_EQ(e.Source(), forms::App::EXEName());
    }
}

TEST(Twips, PixelsAreTheNearestAndValuesStayAsSet) {
    struct Case {
        double twips;
        int pixels;
    };
    // At 15 twips a pixel, 7 twips are 0.47 pixels and give 0, while 8 are 0.53 and give 1; 1660.5
    // are 110.7 and give 111.
    for (Case c : {Case{0, 0}, {7, 0}, {8, 1}, {3576, 238}, {3666, 244}, {1660.5, 111}, {-90, -6}})
        EXPECT_EQ(forms::TwipsToPixels(c.twips, 15.0), c.pixels) << c.twips;
    // NaN fails the comparison with the lower bound and so comes out as that bound.
    EXPECT_EQ(forms::TwipsToPixels(std::numeric_limits<double>::quiet_NaN(), 15.0), -(1 << 20));

    Plain form;
    forms::CommandButton button(form);
    button.Move(3756, 360, 5364.5f, 4800);
    EXPECT_FLOAT_EQ(button.Left(), 3756);
    EXPECT_FLOAT_EQ(button.Width(), 5364.5f);
    // The edges are 3756 / 15 = 250.4, 360 / 15 = 24, 5364.5 / 15 = 357.6 and 4800 / 15 = 320,
    // each rounded by itself. This relies on a pixel being 15 twips, as at 96 DPI.
    EXPECT_EQ(button.Widget()->geometry(), QRect(250, 24, 358, 320));
}

TEST(Twips, RefusedValuesKeepTheControlWhereItWas) {
    Plain form;
    forms::CommandButton button(form);
    // Known values come first, so that the checks at the end can show that no refused call changed
    // them.
    button.Move(100, 200, 300, 400);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExpectError([&] { button.SetWidth(-1); }, 380, "Invalid property value");
    ExpectError([&] { button.SetHeight(-0.5f); }, 380, "Invalid property value");
    // NaN counts as an invalid value, not as an overflow, because finiteness is checked before
    // magnitude.
    ExpectError([&] { button.SetLeft(nan); }, 380, "Invalid property value");
    // 1e9 is finite but beyond the limit of 16777215 twips, hence error 6 and not 380.
    ExpectError([&] { button.SetTop(1e9f); }, 6, "Overflow");
    ExpectError([&] { form.SetWidth(-10); }, 380, "Invalid property value");
    EXPECT_FLOAT_EQ(button.Left(), 100);
    EXPECT_FLOAT_EQ(button.Top(), 200);
    EXPECT_FLOAT_EQ(button.Width(), 300);
    EXPECT_FLOAT_EQ(button.Height(), 400);
}

TEST(Label, AutoSizeFollowsTheTextAndHighlightColours) {
    Plain form;
    forms::Label label(form);
    label.Move(120, 150, 780, 195);
    label.SetCaption("xx");
    EXPECT_FLOAT_EQ(label.Width(), 780);  // not self-sizing yet
    // Switching it on fits the present caption at once; no new caption is needed.
    label.SetAutoSize(true);
    auto* widget = static_cast<QLabel*>(label.Widget());
    QFontMetrics metrics(widget->font());
    // The label measures whole pixels and converts them back, 15 twips to each at 96 DPI.
    EXPECT_FLOAT_EQ(label.Width(), metrics.size(0, "xx").width() * 15.0f);
    EXPECT_FLOAT_EQ(label.Height(), metrics.height() * 15.0f);
    label.SetCaption("Details (23 modules):");
    EXPECT_FLOAT_EQ(label.Width(), metrics.size(0, "Details (23 modules):").width() * 15.0f);
    // With no text the width drops to 0, but the height of one line remains.
    label.SetCaption("");
    EXPECT_FLOAT_EQ(label.Width(), 0);
    EXPECT_FLOAT_EQ(label.Height(), metrics.height() * 15.0f);
    EXPECT_FLOAT_EQ(label.Left(), 120);  // sizing never moves it

    label.SetForeColor(forms::SystemColor::Highlight);
    // The label's text is drawn in WindowText, so that role must now hold the highlight colour.
    EXPECT_EQ(widget->palette().color(QPalette::WindowText),
              widget->palette().color(QPalette::Highlight));
    EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
}

TEST(ControlArray, MembersByIndexAndAMissingOne) {
    Plain form;
    forms::ControlArray<forms::Label> captions(form, 3);
    captions(0).SetCaption("Processes:");
    captions(2).SetCaption("12");
    EXPECT_EQ(captions(0).Caption(), "Processes:");
    EXPECT_EQ(captions.Count(), 3);
    // Three members have the indexes 0 to 2, so 3 and -1 are the nearest misses on either side.
    ExpectError([&] { captions(3); }, 340, "Control array element '3' doesn't exist");
    ExpectError([&] { captions(-1); }, 340, "Control array element '-1' doesn't exist");
}

TEST(CommandButton, CaptionAndPressFromTheProgram) {
    Plain form;
    forms::CommandButton button(form);
    button.SetCaption("&Drivers");
    // The ampersand marks the shortcut letter and stays part of the text.
    EXPECT_EQ(static_cast<QPushButton*>(button.Widget())->text(), "&Drivers");
    int clicks = 0;
    button.OnClick([&] { ++clicks; });
    // Setting the value to true acts as a press and runs the handler; false does not, so one click
    // is counted.
    button.SetValue(true);
    button.SetValue(false);
    EXPECT_EQ(clicks, 1);
}

TEST(MsgBox, TheSinkReadsTextButtonsIconAndCaption) {
    // Set first, because a message without a caption takes its title from here.
    forms::App::SetTitle("Some Tool");
    forms::testing::RecordingMessageBoxSink local;
    // An OK-only box has no Cancel, so getting vbCancel back shows that the answer came from this
    // sink.
    local.answer = forms::vbCancel;
    {
        forms::ScopedMessageBoxSink scope(local);
        EXPECT_EQ(forms::MsgBox("Incorrect data", forms::vbExclamation | forms::vbOKOnly),
                  forms::vbCancel);
        forms::MsgBox("Other", forms::vbOKCancel, "Own caption");
    }
    // ASSERT ends the test here on a wrong count, before shown is indexed.
    ASSERT_EQ(local.shown.size(), 2u);
    EXPECT_EQ(local.shown[0].prompt, "Incorrect data");
    // vbOKOnly adds no bits, so the combined style equals vbExclamation alone.
    EXPECT_EQ(local.shown[0].style, forms::vbExclamation);
    EXPECT_EQ(local.shown[0].title, "Some Tool");  // the program's title by default
    EXPECT_EQ(local.shown[1].title, "Own caption");
    EXPECT_EQ(local.shown[1].style & forms::kMsgBoxButtonsMask, forms::vbOKCancel);
    // The guard put the run's own sink back.
    Messages().shown.clear();
    forms::MsgBox("back");
    EXPECT_EQ(Messages().shown.size(), 1u);
}

TEST(UnhandledError, TheReportNamesNumberSourceAndDescription) {
    struct Case {
        forms::RuntimeError error;
        QString text;
    };
    // The hexadecimal form is the number's 32-bit pattern: -2147219414 + 4294967296 = 2147747882,
    // or 0x8004082A. An empty source or description leaves out its whole line, as the last case
    // shows.
    const Case cases[] = {
        {{-2147219414, "Corvane.OLEPerformance:FillMemory",
          "Could not get the Process handle via the OpenProcess API call."},
         "Error 0x8004082A (-2147219414)\nSource: Corvane.OLEPerformance:FillMemory\n"
         "Could not get the Process handle via the OpenProcess API call."},
        {{13, "Test", "Type mismatch"}, "Error 0x0000000D (13)\nSource: Test\nType mismatch"},
        {{0, "", ""}, "Error 0x00000000 (0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forms::UnhandledErrorText(c.error), c.text);
}

TEST(UnhandledError, EveryKindOfExceptionIsCaughtAndReported) {
    std::vector<forms::RuntimeError> seen;
    auto previous =
        forms::SetUnhandledErrorHandler([&](const forms::RuntimeError& e) { seen.push_back(e); });
    forms::RaiseEvent([] { throw forms::RuntimeError(91, "src", "not set"); });
    forms::RaiseEvent([] { throw std::bad_alloc(); });
    forms::RaiseEvent([] { throw std::runtime_error("boom"); });
    // An int is no std::exception, so this needs a catch for everything else.
    forms::RaiseEvent([] { throw 42; });
    forms::RaiseEvent([] {});
    forms::RaiseEvent(nullptr);
    // Put back before the checks, since the handler refers to the local seen and a failing ASSERT
    // leaves the test early.
    forms::SetUnhandledErrorHandler(previous);
    // Six calls make four reports: the handler that does nothing and the null one add none.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Number(), 91);
    EXPECT_EQ(seen[0].Source(), "src");
    // bad_alloc has a number of its own, although it is a std::exception too; the runtime_error
    // and the int share 51.
    EXPECT_EQ(seen[1].Number(), 7);
    EXPECT_EQ(seen[1].Description(), "Out of memory");
    EXPECT_EQ(seen[2].Number(), 51);
    EXPECT_EQ(seen[2].Description(), "Internal error: boom");
    EXPECT_EQ(seen[3].Number(), 51);
    // A report that fails itself is swallowed too.
    previous = forms::SetUnhandledErrorHandler([](const forms::RuntimeError&) { throw 1; });
    // The check is that this call returns: an exception escaping from it would fail the test.
    forms::RaiseEvent([] { throw 2; });
    forms::SetUnhandledErrorHandler(previous);
}

}  // namespace
