// The link ticker of the status bar: the link list is fetched on the side
// (TSideJob; the window shows at once), then one green pane per link scrolls
// from right to left; pointing at a link stops the line, clicking opens it.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "TAdTicker.h"
#include "TSideJob.h"

class QLabel;
class QStatusBar;

class TAdTickerBar final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TAdTickerBar)

public:
  explicit TAdTickerBar(QStatusBar *bar);
  // A fetch still running is cancelled: it stops at once and is not heard of.
  ~TAdTickerBar() override;

  // Starts the fetch; the panes appear when the list arrives. Closing the
  // window meanwhile neither waits for the fetch nor hears from it.
  void LoadAdTicker();
  // A reply's lines made into panes ("0" and failures never come here).
  void ShowLinks(const QStringList &lines);
  // The fetch (for tests: whether its work has returned).
  const TSideJob &Fetch() const { return m_fetch; }

  QStringList AdCaptions, AdLinks;
  QList<QLabel *> AdPanes;
  QTimer tmrSP;

signals:
  // The list arrived and its panes stand (also when there are none).
  void Loaded();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
  void tmrSPTimer();

private:
  void AdPaneClick(int tag);
  QStatusBar *m_bar;
  QWidget *m_strip = nullptr;
  TSideJob m_fetch;
};
