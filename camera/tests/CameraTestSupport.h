// Helpers of Camora's window tests: answering modal dialogs, starting the
// test camera, and reading the colours of its pattern.
#pragma once

#include "MediaTestSupport.h"
#include "TFrmDigitalGraph.h"

#include <QImage>
#include <QString>
#include <functional>

namespace cameratest {

// Runs fn on the next modal dialog of type T once it is the active one;
// gives up after five seconds so that a missing dialog fails the test.
void WhenModalWidget(const std::function<bool(QWidget *)> &isIt,
                     const std::function<void(QWidget *)> &fn);
template <class T> void WhenModal(std::function<void(T *)> fn) {
  WhenModalWidget([](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
                  [fn](QWidget *w) { fn(qobject_cast<T *>(w)); });
}
// Answers the next message box with OK; its text lands in *text.
void AnswerBox(QString *text);
// Ends the answers still waiting (call at the end of each test).
void StopAnswering();

// Starts the selected device and waits for its first picture.
bool StartCamera(TFrmDigitalGraph &window);

// The colour bars of the test pattern (shared with the media tests).
using testsupport::HasColourBars;
bool IsBlue(QRgb c);

} // namespace cameratest
