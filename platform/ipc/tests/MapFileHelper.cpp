// A copy of "the player" for the single-copy tests: every process started
// from this file runs the same program, as two player copies would.
//   MapFileHelper first  <base> <seconds> [idle-ms]
//                                           register, then report wake-ups
//   MapFileHelper second <base> [path]      the steps of a later copy
//   MapFileHelper race   <base> <epoch-ms>  register at the given instant
//   MapFileHelper hand   <base> <name>...   hand all names on as one batch
//   MapFileHelper deaf   <base> <seconds>   register, then take no connection
#include "PlatNames.h"
#include "TMapFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

void Say(const QString &line) {
  std::fputs((plat::NameToBytes(line) + '\n').constData(), stdout);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = plat::ArgumentsFromArgv(argc, argv);
  if (args.size() < 3)
    return 2;
  const QString mode = args.at(1);
  TMapFile map(args.at(2));
  QString error;
  if (!map.Open(&error)) {
    Say("open-failed " + error);
    return 3;
  }

  if (mode == QLatin1String("first")) {
    if (args.size() > 4)
      map.SetIdleTimeout(args.at(4).toInt());
    Say(QStringLiteral("registered %1").arg(map.RegisterSelf() ? 1 : 0));
    // Each batch on one line, its names joined by "|".
    QObject::connect(&map, &TMapFile::WakeUp,
                     [&] { Say("path " + map.TakePaths().join(QLatin1Char('|'))); });
    QObject::connect(&map, &TMapFile::ActivateRequested, [] { Say("activate"); });
    QTimer::singleShot(args.value(3, "20").toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
  }
  if (mode == QLatin1String("second")) {
    map.RegisterSelf();
    Say(QStringLiteral("first %1").arg(map.IsFirstInstance() ? 1 : 0));
    if (args.size() > 3)
      // "hex:" names a path by its bytes (the test's process starter takes
      // only text).
      Say(QStringLiteral("handoff %1")
              .arg(map.HandOff(
                       args.at(3).startsWith(QLatin1String("hex:"))
                           ? plat::NameFromBytes(QByteArray::fromHex(args.at(3).mid(4).toLatin1()))
                           : args.at(3))
                       ? 1
                       : 0));
    if (!map.IsFirstInstance())
      Say(QStringLiteral("activate %1").arg(map.RequestActivate() ? 1 : 0));
    return 0;
  }
  if (mode == QLatin1String("hand")) {
    map.RegisterSelf();
    if (map.IsFirstInstance())
      return 4;
    Say(QStringLiteral("handoff %1").arg(map.HandOff(args.mid(3)) ? 1 : 0));
    return 0;
  }
  if (mode == QLatin1String("deaf")) {
    Say(QStringLiteral("registered %1").arg(map.RegisterSelf() ? 1 : 0));
    // No event loop: connections wait in the queue until it is full.
    QThread::sleep(args.value(3, "10").toULong());
    return 0;
  }
  if (mode == QLatin1String("race")) {
    const qint64 at = args.value(3).toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < at)
      QThread::usleep(200);
    map.RegisterSelf();
    Say(QStringLiteral("first %1").arg(map.IsFirstInstance() ? 1 : 0));
    // Stay alive so the other racers see a live registered copy.
    QThread::msleep(1500);
    return 0;
  }
  return 2;
}
