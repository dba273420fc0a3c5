// Shared by the fuzz targets: a Qt application object, a private scratch
// folder per process and a way to hand the input over as a file.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

// Scratch folder of this process, ending in "/"; removed at exit.
inline const QString &Scratch() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vidora-fuzz-XXXXXX"));
  static const QString path = dir.path() + u'/';
  return path;
}

inline void WriteBytes(const QString &file, const QByteArray &bytes) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(file));
    std::abort();
  }
}

inline QByteArray ReadBytes(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An invariant the reader must keep: a broken one is a finding like a crash.
#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::fprintf(stderr, "fuzz: check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond);        \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

inline QByteArray Input(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzzsupport

// The application object some Qt classes expect; made once before the first input.
#define FUZZ_QT_APPLICATION                                                                        \
  extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {                                   \
    static QCoreApplication app(*argc, *argv);                                                     \
    fuzzsupport::Scratch();                                                                        \
    return 0;                                                                                      \
  }
