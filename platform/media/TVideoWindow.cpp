#include "TVideoWindow.h"

#include "PlatNames.h"
#include "TMediaGraph.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

TVideoWindow::TVideoWindow(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VideoWindow"));
  setMouseTracking(true); // pointer activity without a button keeps the pointer shown
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  m_hideTimer.setSingleShot(true);
  connect(&m_hideTimer, &QTimer::timeout, this, &TVideoWindow::HideCursorNow);
  m_hideTimer.start(m_hideMs);
}

TVideoWindow::~TVideoWindow() = default;

void TVideoWindow::SetGraph(TMediaGraph *graph) {
  if (m_graph)
    disconnect(m_graph, nullptr, this, nullptr);
  m_graph = graph;
  if (m_graph)
    connect(m_graph, &TMediaGraph::FrameReady, this, &TVideoWindow::SetFrame);
}

void TVideoWindow::ClearFrame() {
  m_frame = QImage();
  update();
}

void TVideoWindow::SetAutoHideCursor(int ms) {
  m_hideMs = qMax(0, ms);
  ShowCursorAgain();
}

QRect TVideoWindow::LetterBoxRect(const QSize &frame, const QRect &area) {
  if (frame.isEmpty() || area.isEmpty())
    return {};
  // Full width unless that is too tall; rounded, and never thinner than a
  // pixel so an extreme aspect still shows something.
  qint64 w = area.width();
  qint64 h = (w * frame.height() + frame.width() / 2) / frame.width();
  if (h > area.height()) {
    h = area.height();
    w = (h * frame.width() + frame.height() / 2) / frame.height();
  }
  w = qBound<qint64>(1, w, qint64(area.width()));
  h = qBound<qint64>(1, h, qint64(area.height()));
  return QRect(area.x() + int((area.width() - w) / 2), area.y() + int((area.height() - h) / 2),
               int(w), int(h));
}

void TVideoWindow::SetFrame(const QImage &frame) {
  m_frame = frame;
  update();
}

void TVideoWindow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect target = LetterBoxRect(m_frame.size(), rect());
  // Black bars only around the picture, so a frame is not painted twice.
  const QRegion bars = QRegion(rect()).subtracted(QRegion(target));
  for (const QRect &r : bars)
    p.fillRect(r, Qt::black);
  if (!target.isEmpty()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_frame);
  }
}

void TVideoWindow::ShowCursorAgain() {
  if (m_cursorHidden) {
    unsetCursor();
    m_cursorHidden = false;
  }
  if (m_hideMs > 0)
    m_hideTimer.start(m_hideMs);
  else
    m_hideTimer.stop();
}

void TVideoWindow::HideCursorNow() {
  if (m_hideMs <= 0)
    return;
  setCursor(Qt::BlankCursor);
  m_cursorHidden = true;
}

void TVideoWindow::mousePressEvent(QMouseEvent *event) {
  ShowCursorAgain();
  emit MousePressed(event->button(), event->globalPosition().toPoint());
}

void TVideoWindow::mouseReleaseEvent(QMouseEvent *event) {
  ShowCursorAgain();
  emit MouseReleased(event->button(), event->globalPosition().toPoint());
}

void TVideoWindow::mouseMoveEvent(QMouseEvent *event) {
  ShowCursorAgain();
  emit MouseMoved(event->globalPosition().toPoint(), event->buttons());
}

void TVideoWindow::mouseDoubleClickEvent(QMouseEvent *event) {
  ShowCursorAgain();
  emit MouseDoubleClicked(event->button(), event->globalPosition().toPoint());
}

void TVideoWindow::wheelEvent(QWheelEvent *event) {
  ShowCursorAgain();
  emit WheelTurned(event->angleDelta().y());
  event->accept();
}

void TVideoWindow::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

void TVideoWindow::dropEvent(QDropEvent *event) {
  QStringList names;
  const QList<QUrl> urls = event->mimeData()->urls();
  for (const QUrl &u : urls)
    names << plat::NameFromUrl(u);
  if (!names.isEmpty()) {
    event->acceptProposedAction();
    emit FilesDropped(names);
  }
}

void TVideoWindow::leaveEvent(QEvent *event) {
  // Outside the video the pointer belongs to other widgets; stop the timer.
  m_hideTimer.stop();
  QWidget::leaveEvent(event);
}
