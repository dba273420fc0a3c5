// The command lines of KxPlayer, Squeezo and ReName as raw argv bytes (split
// at NUL), and what each program makes of them: names keep their bytes, only
// http(s) addresses count as web addresses, and the encoder never takes a
// path for an option or a protocol. Input starting with "L" instead feeds
// lines of the encoder's log and progress output to the adapter.
#include "FuzzSupport.h"
#include "PlatNames.h"
#include "PlaybackRules.h"
#include "UCompress.h"
#include "UEncodeCommand.h"
#include "UPublic.h"
#include "UReName.h"

#include <QUrl>
#include <string>
#include <vector>

FUZZ_QT_APPLICATION

namespace {

void EncoderLines(const QByteArray &bytes) {
  const int64_t duration = producer::ParseLogDurationUs("[info]   Duration: 00:00:10.00, x");
  for (const QByteArray &line : bytes.split('\n')) {
    const std::string l = line.toStdString();
    const int64_t d = producer::ParseLogDurationUs(l);
    FUZZ_CHECK(d == -1 || d > 0);
    // A fault is only ever read from a problem line.
    if (producer::ClassifyLogLine(l, "file:/v/in.avi", "file:/v/.o.rm.AbC123.rm") !=
        producer::TLogFault::None)
      FUZZ_CHECK(producer::IsProblemLogLine(l));
    const int p = producer::ProgressPercent(l, duration);
    FUZZ_CHECK(p >= -1 && p <= 99);
    producer::ProgressPercent(l, d);
    const int q = ParseProgressLine(line);
    FUZZ_CHECK(q >= -1 && q <= 100);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QByteArray bytes = Input(data, size);
  if (bytes.startsWith('L')) {
    EncoderLines(bytes.mid(1));
    return 0;
  }
  // argv as the kernel hands it over: the program name first.
  QList<QByteArray> raw = bytes.split('\0');
  raw.prepend("prog");
  std::vector<const char *> argv;
  for (const QByteArray &a : raw)
    argv.push_back(a.constData());
  const QStringList args = plat::ArgumentsFromArgv(int(argv.size()), argv.data());
  FUZZ_CHECK(args.size() == raw.size());
  for (qsizetype i = 0; i < args.size(); ++i)
    FUZZ_CHECK(plat::NameToBytes(args[i]) == raw[i]);
  const QStringList params = args.mid(1);

  // KxPlayer: the first parameter is a web address or a file.
  const QString param = params.value(0);
  if (IsWebAddress(param)) {
    const QString scheme = QUrl(param).scheme().toLower();
    FUZZ_CHECK(scheme == u"http" || scheme == u"https");
  }
  // A user name or password in an address never reaches the caption: its
  // authority (up to the first "/", "?" or "#") holds no "user@".
  const QString title = PlayTitle(param);
  if (IsWebAddress(param)) {
    const QString shown = title.mid(title.indexOf(QLatin1String("://")) + 3);
    qsizetype end = 0;
    while (end < shown.size() && shown[end] != u'/' && shown[end] != u'?' && shown[end] != u'#')
      ++end;
    const qsizetype at = shown.first(end).lastIndexOf(u'@');
    if (at > 0 && !shown.first(at).remove(u':').isEmpty()) {
      fprintf(stderr, "fuzz: caption \"%s\"\n", qPrintable(title));
      FUZZ_CHECK(false);
    }
  }
  if (param.startsWith(u'/') && !param.contains(QChar(0))) {
    const QByteArray url = plat::FileUrlFromName(param);
    FUZZ_CHECK(plat::NameFromFileUrl(url) == param);
  }
  plat::NameForDisplay(QStringView(param));

  // Squeezo: source, target and switches; the encoder gets "file:" paths.
  const TCompressArgs job = ParseCompressArgs(params);
  if (job.HasJob) {
    const std::string source = plat::NameToBytes(job.Source).toStdString();
    const std::string target = plat::NameToBytes(job.Target).toStdString();
    const std::vector<std::string> ff = producer::FfmpegArguments(source, target);
    for (size_t i = 1; i < ff.size(); ++i)
      if (ff[i - 1] == "-i" || i + 1 == ff.size())
        FUZZ_CHECK(ff[i].rfind("file:/", 0) == 0);
  }

  // ReName: the folder to open; the editor command keeps the file one argument.
  const QString folder = params.value(0);
  const QStringList editor =
      TextEditorCommand(params.value(1), QString(), params.value(2), true, folder);
  FUZZ_CHECK(editor.isEmpty() || editor.last() == folder);
  SplitCommandLine(params.value(1));
  return 0;
}
