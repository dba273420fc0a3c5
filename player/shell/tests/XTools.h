// Reading the X display the way a user's tools do: xprop for a window's
// state and the stacking order, xdotool for the pointer.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

inline QString RunTool(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString NetWmState(WId id) {
  return RunTool("xprop", {"-id", QString::number(id), "_NET_WM_STATE"});
}

// Client windows from bottom to top.
inline QList<WId> Stacking() {
  const QString out = RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  QList<WId> ids;
  for (const QString &part : out.section('#', 1).split(',', Qt::SkipEmptyParts))
    ids.append(part.trimmed().toULongLong(nullptr, 16));
  return ids;
}

inline void PointerTo(int x, int y) {
  RunTool("xdotool", {"mousemove", QString::number(x), QString::number(y)});
  QTest::qWait(50);
}
