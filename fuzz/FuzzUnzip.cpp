// Zip extraction on hostile archives: whatever the entries claim, nothing is
// written outside the target folder, no link is made, and the byte bound holds.
#include "FuzzSupport.h"
#include "UFile.h"

#include <QDirIterator>
#include <QFileInfo>

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString work = Scratch() + QStringLiteral("w/");
  QDir(work).removeRecursively();
  QDir().mkpath(work + QStringLiteral("out"));
  const QString archive = work + QStringLiteral("a.zip");
  WriteBytes(archive, Input(data, size));

  TUnzipLimits limits;
  limits.MaxTotalBytes = 1 << 20;
  limits.RatioFrom = 64 << 10;
  limits.MaxRatio = 200;
  QString why;
  UnzipAll(work + QStringLiteral("out/"), archive, limits, &why);

  // Only the archive and the target folder beside each other.
  const QStringList top = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
  if (top != QStringList({QStringLiteral("a.zip"), QStringLiteral("out")})) {
    fprintf(stderr, "fuzz: beside the target: %s\n", qPrintable(top.join(u' ')));
    FUZZ_CHECK(false);
  }
  int64_t total = 0;
  QDirIterator it(work + QStringLiteral("out"),
                  QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    FUZZ_CHECK(!fi.isSymLink());
    if (fi.isFile())
      total += fi.size();
  }
  FUZZ_CHECK(total <= limits.MaxTotalBytes);
  return 0;
}
