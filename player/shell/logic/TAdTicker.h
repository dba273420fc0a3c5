// The status bar's link ticker without widgets: the link list, where the
// panes stand and how they move.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TAdPane {
  int Left = 0, Width = 0;
  bool operator==(const TAdPane &) const = default;
};

namespace adticker {

constexpr int MaxLinks = 100; // asked for; a longer reply shows none
constexpr int Gap = 10;       // pixels between two panes
constexpr int Step = 2;       // pixels per tick
constexpr int StepMs = 50;

constexpr int MaxTextBytes = 1024; // a longer caption or link drops its line

// Whether a reply's lines make a ticker at all (no more than MaxLinks).
bool Usable(const QStringList &lines);
// Caption (before the first space) and link (the rest), both trimmed.
void SplitLine(const QString &line, QString &caption, QString &link);
// The lines whose caption and link each fit MaxTextBytes (UTF-8), in their
// order: text from the network never costs more than that to lay out.
QStringList Bounded(const QStringList &lines);
// The links come from the network: only absolute http and https addresses
// are ever opened.
bool Openable(const QString &link);
// The panes of captions of the given widths: the first just beyond the bar's
// right edge, each further one Gap after the one before.
QList<TAdPane> Place(const QList<int> &widths, int barRight);
// One tick: every pane Step to the left; a pane that left the bar follows the
// one before it (the first goes behind the last, never left of barRight).
void Tick(QList<TAdPane> &panes, int barRight);

} // namespace adticker
