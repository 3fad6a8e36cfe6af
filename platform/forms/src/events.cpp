/*
 * Runs event handlers so that no exception leaves them for the event loop. RaiseEvent catches what
 * a handler throws, has it turned into a RuntimeError, and gives that to the installed error
 * handler or, without one, to a message box.
 */
#include "forms/events.h"

#include <new>

#include "forms/app.h"
#include "forms/msgbox.h"

namespace forms {
namespace {

UnhandledErrorHandler& HandlerSlot() {
    static UnhandledErrorHandler handler;
    return handler;
}

void ShowInMessageBox(const RuntimeError& error) {
    MsgBox(UnhandledErrorText(error), vbCritical, App::Title());
}

}  // namespace

// Returns the handler that was in place, so a caller can put it back later; an empty one restores
// the message box.
UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler handler) {
    return std::exchange(HandlerSlot(), std::move(handler));
}

QString UnhandledErrorText(const RuntimeError& error) {
    // Through the unsigned type a negative number shows as its 32-bit pattern: 380 gives 0000017C,
    // -1 gives FFFFFFFF.
    auto bits = static_cast<std::uint32_t>(error.Number());
    QString hex = QString::number(bits, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    QString text = QStringLiteral("Error 0x%1 (%2)").arg(hex).arg(error.Number());
    if (!error.Source().isEmpty())
        text += QStringLiteral("\nSource: ") + error.Source();
    if (!error.Description().isEmpty())
        text += QLatin1Char('\n') + error.Description();
    return text;
}

// Call only inside a catch block: the bare throw needs a current exception and ends the program
// without one. bad_alloc is caught ahead of its base std::exception, which would otherwise report
// it as an internal error.
RuntimeError CurrentExceptionAsRuntimeError() noexcept {
    try {
        throw;
    } catch (const RuntimeError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return RuntimeError(kErrOutOfMemory, App::EXEName(), ErrorText(kErrOutOfMemory));
    } catch (const std::exception& e) {
        return RuntimeError(
            kErrInternal, App::EXEName(),
            ErrorText(kErrInternal) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        return RuntimeError(kErrInternal, App::EXEName(), ErrorText(kErrInternal));
    }
}

// An error ends the handler at that point, but the caller carries on as after a normal return.
void RaiseEvent(const std::function<void()>& handler) noexcept {
    if (!handler)
        return;
    try {
        handler();
    } catch (...) {
        RuntimeError error = CurrentExceptionAsRuntimeError();
        try {
            if (const auto& report = HandlerSlot())
                report(error);
            else
                ShowInMessageBox(error);
        } catch (...) {
            // The report itself failed (out of memory, most likely): nothing more can be
            // shown, and the event loop must go on.
        }
    }
}

}  // namespace forms
