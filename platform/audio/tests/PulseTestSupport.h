// Helpers of the sound-server tests: pactl, a module of the test's own that
// tests of other programs running at the same time cannot disturb, and the
// channel levels of sinks and sink inputs as the server's own client reports
// them.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Runs pactl with args; *ok tells whether it ran and succeeded.
inline QString Pactl(const QStringList &args, bool *ok = nullptr) {
  QProcess p;
  p.start(QStringLiteral("pactl"), args);
  const bool done =
      p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok)
    *ok = done;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool PulseServerRuns() {
  bool ok = false;
  Pactl({QStringLiteral("info")}, &ok);
  return ok;
}

// The raw channel volumes of a sink, e.g. {32769, 32769}.
inline QList<int> SinkVolumes(const QString &sink) {
  QList<int> values;
  static const QRegularExpression re(QStringLiteral("(?:front-left|front-right|mono): (\\d+) "));
  for (auto it = re.globalMatch(Pactl({QStringLiteral("get-sink-volume"), sink})); it.hasNext();)
    values << it.next().captured(1).toInt();
  return values;
}

// One sink input as the server lists it.
struct TSinkInput {
  int index = -1;
  qint64 pid = 0;
  QString application;
  QList<int> volumes; // raw channel values
};

inline QList<TSinkInput> SinkInputs() {
  QList<TSinkInput> out;
  const QJsonArray all =
      QJsonDocument::fromJson(Pactl({QStringLiteral("-f"), QStringLiteral("json"),
                                     QStringLiteral("list"), QStringLiteral("sink-inputs")})
                                  .toUtf8())
          .array();
  for (const QJsonValue &v : all) {
    const QJsonObject o = v.toObject();
    TSinkInput s;
    s.index = o.value(QStringLiteral("index")).toInt(-1);
    const QJsonObject props = o.value(QStringLiteral("properties")).toObject();
    s.pid = props.value(QStringLiteral("application.process.id")).toString().toLongLong();
    s.application = props.value(QStringLiteral("application.name")).toString();
    const QJsonObject volume = o.value(QStringLiteral("volume")).toObject();
    for (const QString &channel :
         {QStringLiteral("front-left"), QStringLiteral("front-right"), QStringLiteral("mono")})
      if (volume.contains(channel))
        s.volumes << volume.value(channel).toObject().value(QStringLiteral("value")).toInt();
    out << s;
  }
  return out;
}

// The sink inputs of one process.
inline QList<TSinkInput> SinkInputsOf(qint64 pid) {
  QList<TSinkInput> out;
  for (const TSinkInput &s : SinkInputs())
    if (s.pid == pid)
      out << s;
  return out;
}

// A null sink or source named prefix_<pid>, loaded for the object's lifetime
// (module stays empty when it could not be loaded).
struct TOwnPulseModule {
  // kind "module-null-sink" with key "sink_name", or "module-null-source"
  // with "source_name"; extra: more module arguments ("rate=32000").
  TOwnPulseModule(const QString &kind, const QString &key, const QString &prefix,
                  const QStringList &extra = {})
      : name(prefix + QStringLiteral("_%1").arg(QCoreApplication::applicationPid())) {
    bool ok = false;
    module = Pactl(QStringList{QStringLiteral("load-module"), kind, key + '=' + name} + extra, &ok);
    if (!ok)
      module.clear();
  }
  ~TOwnPulseModule() {
    if (!module.isEmpty())
      Pactl({QStringLiteral("unload-module"), module});
  }
  TOwnPulseModule(const TOwnPulseModule &) = delete;
  TOwnPulseModule &operator=(const TOwnPulseModule &) = delete;

  QString name, module;
};
