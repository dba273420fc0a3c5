#include "MediaTestSupport.h"

#include "GstRuntime.h"
#include "TCaptureGraph.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <gst/gst.h>

namespace testsupport {

bool MidiPlays() {
  EnsureGstInit();
  for (const char *name : {"midiparse", "fluiddec"}) {
    GstElementFactory *f = gst_element_factory_find(name);
    if (!f)
      return false;
    gst_object_unref(f);
  }
  return true;
}

bool RenderFile(TMediaGraph &graph, const QString &fileOrUrl, int timeoutMs) {
  bool answered = false, ok = false;
  const QMetaObject::Connection c =
      QObject::connect(&graph, &TPlaybackGraph::Opened, [&](bool result) {
        answered = true;
        ok = result;
      });
  graph.Open(fileOrUrl);
  WaitFor([&] { return answered; }, timeoutMs);
  QObject::disconnect(c);
  return ok;
}

bool StopAndWait(TCaptureGraph &graph) {
  if (graph.Stop())
    return true;
  // The graph ends the wait itself after FinishTimeoutMs; a little more for
  // the notes on their way.
  WaitFor([&] { return !graph.Finishing(); }, graph.FinishTimeoutMs() + 2000);
  return !graph.Running();
}

bool HasColourBars(const QImage &image, QString *why) {
  if (image.isNull()) {
    if (why)
      *why = "no picture";
    return false;
  }
  const int y = image.height() / 4;
  auto at = [&](int bar) { return image.pixel(image.width() * (2 * bar + 1) / 14, y); };
  const QRgb grey = at(0), yellow = at(1), blue = at(6);
  const bool ok = qRed(grey) > 150 && qGreen(grey) > 150 && qBlue(grey) > 150 &&
                  qRed(yellow) > 150 && qGreen(yellow) > 150 && qBlue(yellow) < 60 &&
                  qBlue(blue) > 150 && qRed(blue) < 60 && qGreen(blue) < 60;
  if (!ok && why)
    *why = QString("bars %1 %2 %3")
               .arg(grey, 6, 16, QChar('0'))
               .arg(yellow, 6, 16, QChar('0'))
               .arg(blue, 6, 16, QChar('0'));
  return ok;
}

QString QuadrantColours(const QImage &image, QRect area) {
  if (area.isEmpty())
    area = image.rect();
  QString colours;
  // Near the corners: bars that should not be there show at once.
  for (int y : {area.top() + 2, area.bottom() - 2})
    for (int x : {area.left() + 2, area.right() - 2}) {
      if (!image.rect().contains(x, y)) {
        colours += '?';
        continue;
      }
      const QRgb c = image.pixel(x, y);
      auto high = [](int v) { return v > 190; };
      auto low = [](int v) { return v < 70; };
      const int r = qRed(c), g = qGreen(c), b = qBlue(c);
      if (high(r) && high(g) && high(b))
        colours += 'W';
      else if (low(r) && low(g) && low(b))
        colours += 'K';
      else if (high(r) && low(g) && low(b))
        colours += 'R';
      else if (low(r) && high(g) && low(b))
        colours += 'G';
      else if (low(r) && low(g) && high(b))
        colours += 'B';
      else
        colours += '?';
    }
  return colours;
}

} // namespace testsupport
