#include "TAdTickerBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <thread>

#include "UHttp.h"
#include "UPublic.h"

namespace {

// Receives the fetch results on the window thread. It is never freed: a
// fetch that outlives its window (or the application object) still has a
// live object to post to.
QObject *Relay() {
  static QObject *relay = new QObject;
  return relay;
}

} // namespace

TAdTickerBar::TAdTickerBar(QStatusBar *bar) : QObject(bar), m_bar(bar) {
  tmrSP.setInterval(adticker::StepMs);
  connect(&tmrSP, &QTimer::timeout, this, &TAdTickerBar::tmrSPTimer);
}

TAdTickerBar::~TAdTickerBar() = default;

void TAdTickerBar::LoadAdTicker() {
  tmrSP.stop();
  QObject *relay = Relay(); // made on this thread
  QPointer<TAdTickerBar> self(this);
  std::thread([relay, self] {
    QStringList lines;
    const bool ok = FetchAdList(adticker::MaxLinks, lines);
    // Only posted from here; the pointer is looked at on the window thread.
    QMetaObject::invokeMethod(
        relay,
        [self, ok, lines] {
          if (self && ok)
            self->ShowLinks(lines);
        },
        Qt::QueuedConnection);
  }).detach();
}

void TAdTickerBar::ShowLinks(const QStringList &lines) {
  if (!adticker::Usable(lines))
    return; // more than asked for: no panes, no ticker
  tmrSP.start();
  QList<int> widths;
  for (const QString &line : lines) {
    QString caption, link;
    adticker::SplitLine(line, caption, link);
    AdCaptions.append(caption);
    AdLinks.append(link);
    auto *pane = new QLabel(m_bar);
    pane->setObjectName(QStringLiteral("AdPane%1").arg(AdPanes.size()));
    // Text from the network is shown as it stands, never read as markup.
    pane->setTextFormat(Qt::PlainText);
    pane->setText(caption);
    pane->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(link.toHtmlEscaped()));
    pane->setAccessibleName(caption);
    pane->setAlignment(Qt::AlignCenter);
    pane->setCursor(Qt::PointingHandCursor);
    pane->setProperty("tag", int(AdPanes.size()));
    QPalette green = pane->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    pane->setPalette(green);
    pane->setMouseTracking(true);
    pane->installEventFilter(this);
    widths.append(pane->fontMetrics().horizontalAdvance(caption) + 10);
    AdPanes.append(pane);
  }
  const QList<TAdPane> places = adticker::Place(widths, m_bar->width());
  for (int i = 0; i < AdPanes.size(); ++i) {
    AdPanes[i]->setGeometry(places[i].Left, 1, places[i].Width, 18);
    AdPanes[i]->show();
  }
  emit Loaded();
}

void TAdTickerBar::tmrSPTimer() {
  QList<TAdPane> panes;
  for (QLabel *p : AdPanes)
    panes.append({p->x(), p->width()});
  adticker::Tick(panes, m_bar->width());
  for (int i = 0; i < AdPanes.size(); ++i)
    AdPanes[i]->move(panes[i].Left, 1);
}

bool TAdTickerBar::eventFilter(QObject *watched, QEvent *event) {
  auto *pane = qobject_cast<QLabel *>(watched);
  if (!pane || !AdPanes.contains(pane))
    return false;
  switch (event->type()) {
  case QEvent::MouseMove:
  case QEvent::Enter:
    tmrSP.stop(); // the line stands while the user points at a link
    break;
  case QEvent::Leave:
    tmrSP.start();
    break;
  case QEvent::MouseButtonRelease:
    if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        pane->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
      AdPaneClick(pane->property("tag").toInt());
    break;
  default:
    break;
  }
  return false;
}

void TAdTickerBar::AdPaneClick(int tag) {
  // The target came from the network: only an absolute web address opens.
  const QString link = AdLinks.value(tag);
  if (adticker::Openable(link))
    ShellRun(link);
}
