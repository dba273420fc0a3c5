#include "TAdTickerBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <thread>

#include "UHttp.h"
#include "UPublic.h"

namespace {

// The panes' ground: painted as the bar it covers is, opaque, so a step
// can scroll its pixels.
class TAdStrip final : public QWidget {
public:
  explicit TAdStrip(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AdStrip"));
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
  }
};

// A pane's caption, laid out once when it is set: a step only moves it.
class TAdCaption final : public QLabel {
public:
  using QLabel::QLabel;
  void SetCaption(const QString &caption) {
    setText(caption);
    m_text.setText(caption);
    m_text.setTextFormat(Qt::PlainText);
    m_text.prepare(QTransform(), font());
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QSizeF size = m_text.size();
    p.drawStaticText(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_text);
  }
  void changeEvent(QEvent *event) override {
    if (event->type() == QEvent::FontChange)
      m_text.prepare(QTransform(), font());
    QLabel::changeEvent(event);
  }

private:
  QStaticText m_text;
};

} // namespace

TAdTickerBar::TAdTickerBar(QStatusBar *bar) : QObject(bar), m_bar(bar) {
  // The panes ride on an opaque strip over the bar: a step scrolls the
  // strip's pixels and only the uncovered edge is painted anew.
  m_strip = new TAdStrip(bar);
  m_strip->setGeometry(0, 0, bar->width(), bar->height());
  m_strip->hide(); // until there are panes
  bar->installEventFilter(this);
  tmrSP.setInterval(adticker::StepMs);
  connect(&tmrSP, &QTimer::timeout, this, &TAdTickerBar::tmrSPTimer);
}

TAdTickerBar::~TAdTickerBar() {
  m_fetch.Cancel();
}

void TAdTickerBar::LoadAdTicker() {
  tmrSP.stop();
  m_fetch.Cancel();
  struct TReply {
    bool Ok = false;
    QStringList Lines;
  };
  m_fetch = TSideJob::Run(
      this,
      [](const TSideContext &side) {
        TReply r;
        r.Ok = FetchAdList(adticker::MaxLinks, r.Lines, [&side] { return side.Cancelled(); });
        // Over-long lines go here, off the window thread.
        if (r.Ok && adticker::Usable(r.Lines))
          r.Lines = adticker::Bounded(r.Lines);
        return r;
      },
      [this](const TReply &r) {
        if (r.Ok)
          ShowLinks(r.Lines);
      });
}

void TAdTickerBar::ShowLinks(const QStringList &lines) {
  if (!adticker::Usable(lines))
    return; // more than asked for: no panes, no ticker
  tmrSP.start();
  QList<int> widths;
  for (const QString &line : adticker::Bounded(lines)) {
    QString caption, link;
    adticker::SplitLine(line, caption, link);
    AdCaptions.append(caption);
    AdLinks.append(link);
    auto *pane = new TAdCaption(m_strip);
    pane->setObjectName(QStringLiteral("AdPane%1").arg(AdPanes.size()));
    // Text from the network is shown as it stands, never read as markup.
    pane->setTextFormat(Qt::PlainText);
    pane->SetCaption(caption);
    pane->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(link.toHtmlEscaped()));
    pane->setAccessibleName(caption);
    pane->setAlignment(Qt::AlignCenter);
    pane->setCursor(Qt::PointingHandCursor);
    pane->setProperty("tag", int(AdPanes.size()));
    QPalette green = pane->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    pane->setPalette(green);
    // Green under every skin too (a skin's sheet would colour it otherwise).
    pane->setStyleSheet(QStringLiteral("color: rgb(0, 128, 0); background: transparent;"));
    pane->setMouseTracking(true);
    pane->installEventFilter(this);
    widths.append(pane->fontMetrics().horizontalAdvance(caption) + 10);
    AdPanes.append(pane);
  }
  m_strip->setGeometry(0, 0, m_bar->width(), m_bar->height());
  m_strip->setVisible(!AdPanes.isEmpty());
  m_strip->raise();
  const QList<TAdPane> places = adticker::Place(widths, m_bar->width());
  for (int i = 0; i < AdPanes.size(); ++i) {
    AdPanes[i]->setGeometry(places[i].Left, 1, places[i].Width, 18);
    // Shown once a step brings them into view.
    AdPanes[i]->setVisible(places[i].Left < m_bar->width() && places[i].Left + places[i].Width > 0);
  }
  emit Loaded();
}

void TAdTickerBar::tmrSPTimer() {
  if (AdPanes.isEmpty())
    return;
  QList<TAdPane> panes;
  for (QLabel *p : AdPanes)
    panes.append({p->x(), p->width()});
  const int right = m_bar->width();
  adticker::Tick(panes, right);
  // Every pane moves by the step with the strip; one that wrapped round
  // is placed on its own. Panes beyond the bar's ends are hidden, so their
  // moves cost no painting.
  m_strip->scroll(-adticker::Step, 0);
  for (int i = 0; i < AdPanes.size(); ++i) {
    QLabel *p = AdPanes[i];
    if (p->x() != panes[i].Left)
      p->move(panes[i].Left, 1);
    const bool inView = panes[i].Left < right && panes[i].Left + panes[i].Width > 0;
    if (p->isVisibleTo(m_strip) != inView)
      p->setVisible(inView);
  }
}

bool TAdTickerBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_bar) {
    if (event->type() == QEvent::Resize)
      m_strip->setGeometry(0, 0, m_bar->width(), m_bar->height());
    return false;
  }
  auto *pane = qobject_cast<QLabel *>(watched);
  if (!pane || !AdPanes.contains(pane))
    return false;
  switch (event->type()) {
  case QEvent::MouseMove:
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
