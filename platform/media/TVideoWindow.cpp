/*
 * Keeps the latest frame of a graph and paints it centred on black, while reporting pointer
 * activity and drops as signals. Frames come in through SetFrame, which schedules a repaint;
 * paintEvent then asks PictureRect and AsItIs where the frame goes and whether it needs scaling.
 * Sizes travel the other way: attaching a graph and resizing both pass ShownSize to the graph.
 * Press, release, move, double-click and wheel handlers go through ShowCursorAgain before
 * emitting, so they share one hide timer.
 */
#include "TVideoWindow.h"

#include "PlatNames.h"
#include "TMediaGraph.h"
#include "VideoFit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QtMath>

TVideoWindow::TVideoWindow(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VideoWindow"));
  setMouseTracking(true); // pointer activity without a button keeps the pointer shown
  setAcceptDrops(true);
  // Qt no longer clears the widget before a paint, so paintEvent must cover every pixel itself.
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
  // m_graph is a QPointer: a graph destroyed meanwhile reads as null here and is not touched.
  if (m_graph) {
    disconnect(m_graph, nullptr, this, nullptr);
    m_graph->SetShownSize(QSize());
  }
  m_graph = graph;
  if (m_graph) {
    connect(m_graph, &TMediaGraph::FrameReady, this, &TVideoWindow::SetFrame);
    m_graph->SetShownSize(ShownSize());
  }
}

QSize TVideoWindow::ShownSize() const {
  const qreal ratio = devicePixelRatioF();
  // 801 units at a ratio of 1.25 are 1001.25, so 1001 device pixels.
  return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void TVideoWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (m_graph)
    m_graph->SetShownSize(ShownSize());
  emit ShownSizeChanged(ShownSize());
}

void TVideoWindow::ClearFrame() {
  // A null image has no size, so the next frame repaints the whole widget.
  m_frame = QImage();
  update();
}

void TVideoWindow::SetAutoHideCursor(int ms) {
  m_hideMs = qMax(0, ms);
  ShowCursorAgain();
}

QRect TVideoWindow::LetterBoxRect(const QSize &frame, const QRect &area) {
  const QSize fitted = FitInside(frame, area.size());
  if (fitted.isEmpty())
    return {};
  // 1920x1080 in 800x600 fits as 800x450, with 75 rows of black above.
  return QRect(area.x() + (area.width() - fitted.width()) / 2,
               area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

void TVideoWindow::SetFrame(const QImage &frame) {
  // Compared before m_frame is replaced, or the old size would be lost.
  const bool sameSize = !frame.isNull() && frame.size() == m_frame.size();
  m_frame = frame;
  // A frame like the last covers the same place: the bars around it stay
  // as they are, neither painted nor sent to the screen again.
  if (sameSize)
    update(PictureRect().toAlignedRect());
  else
    update();
}

QRectF TVideoWindow::PictureRect() const {
  const QSize frame = m_frame.size();
  if (!AsItIs())
    return LetterBoxRect(frame, rect());
  // Painting counts in logical units: at a ratio of 1.5, 1000 device pixels are 666.67 units,
  // hence the fractional rectangle.
  const QSizeF logical = QSizeF(frame) / devicePixelRatioF();
  // Whole pixels, so the bars meet the picture exactly.
  const QPoint corner((width() - qCeil(logical.width())) / 2,
                      (height() - qCeil(logical.height())) / 2);
  return QRectF(corner, logical);
}

bool TVideoWindow::AsItIs() const {
  // A frame the graph fitted to this size already (give or take the
  // rounding of its aspect) is painted pixel for pixel; any other is scaled.
  const QSize frame = m_frame.size();
  // A 1000x419 frame in a place of 1001x600 fits as 1001x419, one pixel off, so it is not scaled.
  // Without a frame the fit is empty and the answer false.
  const QSize fitted = FitInside(frame, ShownSize());
  return !fitted.isEmpty() && qAbs(fitted.width() - frame.width()) <= 1 &&
         qAbs(fitted.height() - frame.height()) <= 1;
}

void TVideoWindow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRectF target = PictureRect();
  const bool asItIs = AsItIs();
  // Black bars only around the picture, so a frame is not painted twice.
  const QRegion bars = QRegion(rect()).subtracted(QRegion(target.toAlignedRect()));
  for (const QRect &r : bars)
    p.fillRect(r, Qt::black);
  // Without a frame the bars have already covered the whole widget.
  if (target.isEmpty())
    return;
  if (!asItIs)
    p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, m_frame, QRectF(m_frame.rect()));
}

void TVideoWindow::ShowCursorAgain() {
  if (m_cursorHidden) {
    unsetCursor();
    m_cursorHidden = false;
  }
  // Starting a running timer restarts it, so the wait counts from the last activity.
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
  // Keeps the wheel from also reaching the parent widget.
  event->accept();
}

void TVideoWindow::dragEnterEvent(QDragEnterEvent *event) {
  // Qt delivers a drop only after the drag's entry was accepted.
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
