// The ad list as the endpoint's reply delivers it: split into lines, each
// into caption and link; only absolute http(s) links may ever be opened, and
// the panes of any captions keep moving left inside the bar.
#include "FuzzSupport.h"
#include "TAdTicker.h"
#include "UHttp.h"
#include "UPublic.h"

#include <QUrl>

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const bool gbk = size > 0 && data[0] == 'G';
  const QByteArray body = Input(data, size);
  const QStringList lines = AdReplyLines(gbk ? DecodeGbk(body) : DecodeText(body));
  if (!adticker::Usable(lines))
    return 0;
  // The lines kept are those lines, in order, each part within its bound.
  const QStringList kept = adticker::Bounded(lines);
  qsizetype at = 0;
  for (const QString &line : kept) {
    while (at < lines.size() && lines[at] != line)
      ++at;
    FUZZ_CHECK(at++ < lines.size());
    QString caption, link;
    adticker::SplitLine(line, caption, link);
    FUZZ_CHECK(caption.toUtf8().size() <= adticker::MaxTextBytes);
    FUZZ_CHECK(link.toUtf8().size() <= adticker::MaxTextBytes);
  }
  QList<int> widths;
  for (const QString &line : lines) {
    QString caption, link;
    adticker::SplitLine(line, caption, link);
    if (adticker::Openable(link)) {
      const QUrl url(link);
      const QString scheme = url.scheme().toLower();
      FUZZ_CHECK(scheme == u"http" || scheme == u"https");
      FUZZ_CHECK(!url.host().isEmpty());
    }
    // About the widths a status bar font gives.
    widths << int(std::min<qsizetype>(caption.size(), 4096)) * 12;
  }
  const int barRight = 800;
  QList<TAdPane> panes = adticker::Place(widths, barRight);
  FUZZ_CHECK(panes.size() == widths.size());
  for (int tick = 0; tick < 50; ++tick) {
    adticker::Tick(panes, barRight);
    for (const TAdPane &p : panes)
      FUZZ_CHECK(p.Left + p.Width >= -adticker::Step);
  }
  return 0;
}
