/*
 * Filters link lines and works out pane positions as plain numbers. Place lays the panes in a row
 * from the bar's right edge, then repeated Tick calls move the row left and send panes that have
 * left to the back. Nothing is kept between calls: the caller holds the panes.
 */
#include "TAdTicker.h"

#include <QUrl>
#include <algorithm>

#include "UPublic.h"

namespace adticker {

bool Usable(const QStringList &lines) {
  return lines.size() <= MaxLinks;
}

void SplitLine(const QString &line, QString &caption, QString &link) {
  SplitFirst(line.trimmed(), u' ', caption, link);
  caption = caption.trimmed();
  link = link.trimmed();
}

QStringList Bounded(const QStringList &lines) {
  // A UTF-16 unit is at least one UTF-8 byte: longer ones are never encoded.
  const auto fits = [](const QString &text) {
    // The cheap length test comes first. 400 Chinese characters pass it but encode to 1200 bytes,
    // so the second test drops them.
    return text.size() <= MaxTextBytes && text.toUtf8().size() <= MaxTextBytes;
  };
  QStringList kept;
  for (const QString &line : lines) {
    QString caption, link;
    SplitLine(line, caption, link);
    if (fits(caption) && fits(link))
      kept << line;
  }
  return kept;
}

bool Openable(const QString &link) {
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return false;
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https";
}

QList<TAdPane> Place(const QList<int> &widths, int barRight) {
  QList<TAdPane> panes;
  for (int w : widths) {
    const int left = panes.isEmpty() ? barRight : panes.last().Left + panes.last().Width + Gap;
    panes.append({left, w});
  }
  return panes;
}

void Tick(QList<TAdPane> &panes, int barRight) {
  for (int i = 0; i < panes.size(); ++i) {
    TAdPane &p = panes[i];
    p.Left -= Step;
    if (p.Left + p.Width >= 0)
      continue;
    if (i > 0) {
      const TAdPane &prev = panes[i - 1];
      // The pane before has already taken this tick's step, so its position needs no correction.
      p.Left = prev.Left + prev.Width + Gap;
    } else {
      // The last pane moves later in this tick: count its step, so the gap
      // behind it stays Gap.
      const TAdPane &last = panes.last();
      // With two panes, the last at 300 and 80 wide, the first goes to 298 + 80 + 10 = 388, or to
      // barRight if that is larger.
      const int lastLeft = panes.size() > 1 ? last.Left - Step : last.Left;
      p.Left = std::max(lastLeft + last.Width + Gap, barRight);
    }
  }
}

} // namespace adticker
