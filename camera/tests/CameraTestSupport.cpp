/*
 * Lets tests answer modal dialogs and start the camera window's picture. A modal dialog holds up
 * its caller in an event loop of its own, so the answer is arranged before the step that opens it:
 * a timer polls for the dialog and runs the callback inside that loop.
 */
#include "CameraTestSupport.h"

#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace cameratest {

namespace {

QObject &Waiting() {
  static QObject waiting;
  return waiting;
}

} // namespace

void WhenModalWidget(const std::function<bool(QWidget *)> &isIt,
                     const std::function<void(QWidget *)> &fn) {
  auto *timer = new QTimer(&Waiting());
  auto *clock = new QElapsedTimer;
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::destroyed, [clock] { delete clock; });
  QObject::connect(timer, &QTimer::timeout, [timer, clock, isIt, fn] {
    QWidget *w = QApplication::activeModalWidget();
    const bool found = w && isIt(w);
    // After five seconds the wait ends without calling fn.
    if (!found && clock->elapsed() < 5000)
      return;
    // Stopped before fn runs, as fn may enter another event loop where a further tick would call
    // it again.
    timer->stop();
    timer->deleteLater();
    if (found)
      fn(w);
  });
  timer->start();
}

void AnswerBox(QString *text) {
  WhenModal<QMessageBox>([text](QMessageBox *box) {
    if (text)
      *text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
}

void StopAnswering() {
  qDeleteAll(Waiting().children());
}

bool StartCamera(TFrmDigitalGraph &window) {
  window.btnStartDevice->click();
  return testsupport::WaitFor([&] { return !window.imgVideo->Picture().isNull(); }, 10000);
}

bool IsBlue(QRgb c) {
  return qBlue(c) > 150 && qRed(c) < 60 && qGreen(c) < 60;
}

} // namespace cameratest
