// The INI reader and writer on hostile files: reading never fails, and
// writing one key keeps every other value the file held.
#include "FuzzSupport.h"
#include "UPublic.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString file = Scratch() + QStringLiteral("fuzz.ini");
  WriteBytes(file, Input(data, size));

  // The section and key names the file seems to hold (a rough scan is enough:
  // every name is only asked for).
  QStringList sections, keys;
  const QString text = DecodeText(Input(data, size));
  for (const QString &raw : text.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(u'[') && line.indexOf(u']') > 0) {
      // The programs' own names never hold a line break (a stray CR stays in a line).
      if (sections.size() < 12 && !line.contains(u'\r'))
        sections << line.mid(1, line.indexOf(u']') - 1).trimmed();
    } else if (line.indexOf(u'=') > 0 && keys.size() < 12) {
      keys << line.first(line.indexOf(u'=')).trimmed();
    }
  }
  sections << QStringLiteral("Fuzz");
  keys << QStringLiteral("FuzzKey");

  QList<QString> before;
  for (const QString &s : sections)
    for (const QString &k : keys)
      before << ReadIniValue(file, s, k, QStringLiteral("\x01missing"));

  const QString section = sections.first();
  const QString value = QStringLiteral("新值 new");
  (void)WriteIniValue(file, section, QStringLiteral("FuzzKey"), value);
  const QString read = ReadIniValue(file, section, QStringLiteral("FuzzKey"), QString());
  if (read != value)
    fprintf(stderr, "fuzz: [%s] FuzzKey reads \"%s\"\n", qPrintable(section), qPrintable(read));
  FUZZ_CHECK(read == value);

  qsizetype i = 0;
  for (const QString &s : sections)
    for (const QString &k : keys) {
      const QString after = ReadIniValue(file, s, k, QStringLiteral("\x01missing"));
      const bool written = AsciiUpper(s.trimmed()) == AsciiUpper(section.trimmed()) &&
                           AsciiUpper(k.trimmed()) == QStringLiteral("FUZZKEY");
      if (!written && after != before[i]) {
        fprintf(stderr, "fuzz: [%s] %s was \"%s\", now \"%s\"\n", qPrintable(s), qPrintable(k),
                qPrintable(before[i]), qPrintable(after));
        FUZZ_CHECK(after == before[i]);
      }
      ++i;
    }
  return 0;
}
