// What the toolkit's tests share: one QApplication on Qt's offscreen platform for the whole
// run, and a message-box sink that records what would have been shown instead of blocking.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "forms/msgbox.h"

namespace forms::testing {

class RecordingMessageBoxSink final : public MessageBoxSink {
  public:
    int Show(const MessageBoxRequest& request) override {
        shown.push_back(request);
        return answer;
    }
    std::vector<MessageBoxRequest> shown;
    int answer = vbOK;
};

// The sink in place for the whole run; a test clears it first and reads it after.
RecordingMessageBoxSink& Messages();

// Lets the toolkit deliver what is queued (paint, deferred deletes, posted events).
void ProcessEvents();

// Runs the event loop until done() holds or the time is up; answers done().
bool WaitFor(const std::function<bool()>& done, int milliseconds = 2000);

}  // namespace forms::testing
