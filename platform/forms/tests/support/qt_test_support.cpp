#include "qt_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace forms::testing {
namespace {

class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        // Real widgets without a display, whatever the calling shell has set.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // The tests close windows; that must not end anything.
        QApplication::setQuitOnLastWindowClosed(false);
        sink_.emplace(Messages());
    }
    void TearDown() override {
        sink_.reset();
        app_.reset();
    }

  private:
    int argc_ = 1;
    char name_[16] = "forms-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::optional<ScopedMessageBoxSink> sink_;
};

// Registered before main runs; GoogleTest owns and deletes it.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

RecordingMessageBoxSink& Messages() {
    static RecordingMessageBoxSink sink;
    return sink;
}

void ProcessEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

}  // namespace forms::testing
