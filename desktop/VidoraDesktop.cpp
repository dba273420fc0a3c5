// The suite's desktop files at build and install time:
//   vidora-desktop icons OUTDIR            paints every program's icon in
//                                          every size as OUTDIR/<size>/<icon>.png
//   vidora-desktop install APPFOLDER ICONS writes the desktop entries and
//                                          icons for the installed program folder
// Run by the build and by `cmake --install`; no user runs it.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <cstdio>

#include "TDesktopEntries.h"
#include "TMimeStore.h"

namespace {

// Each program's colours and glyph, drawn on a 256-unit square.
void PaintGlyph(QPainter &p, const QString &icon) {
  const QColor white(255, 255, 255);
  p.setPen(Qt::NoPen);
  p.setBrush(white);
  if (icon == QLatin1String("vidora-kxplayer")) {
    // The triangle's box is off centre on purpose: its centroid is at x = (96 + 196 + 96) / 3,
    // about 129, so it looks centred in the square.
    QPainterPath play;
    play.moveTo(96, 68);
    play.lineTo(196, 128);
    play.lineTo(96, 188);
    play.closeSubpath();
    p.drawPath(play);
  } else if (icon == QLatin1String("vidora-updexa")) {
    // An arrow down into a tray.
    QPainterPath arrow;
    arrow.moveTo(108, 48);
    arrow.lineTo(148, 48);
    arrow.lineTo(148, 120);
    arrow.lineTo(184, 120);
    arrow.lineTo(128, 176);
    arrow.lineTo(72, 120);
    arrow.lineTo(108, 120);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.drawRoundedRect(QRectF(56, 188, 144, 24), 8, 8);
  } else if (icon == QLatin1String("vidora-camora")) {
    p.drawRoundedRect(QRectF(44, 84, 168, 116), 20, 20);
    // Starts above the body and ends at y 92, 8 units below the body's top at 84, so the two white
    // shapes join without a gap.
    p.drawRect(QRectF(96, 64, 64, 28));
    // The order makes the ring: a dark disc of radius 40, then a white one of radius 22 over it,
    // which leaves a dark band 18 units wide.
    p.setBrush(QColor(40, 44, 52));
    p.drawEllipse(QPointF(128, 142), 40, 40);
    p.setBrush(white);
    p.drawEllipse(QPointF(128, 142), 22, 22);
  } else if (icon == QLatin1String("vidora-rename")) {
    // A sheet with lines and an arrow to the right.
    p.drawRoundedRect(QRectF(48, 52, 104, 152), 10, 10);
    // The same purple as ColourOf gives this icon, so the lines look cut through the white sheet;
    // change both together.
    p.setBrush(QColor(120, 70, 170));
    for (int y : {84, 116, 148})
      p.drawRect(QRectF(66, y, 68, 12));
    p.setBrush(white);
    QPainterPath arrow;
    arrow.moveTo(160, 108);
    arrow.lineTo(188, 108);
    arrow.lineTo(188, 84);
    arrow.lineTo(224, 128);
    arrow.lineTo(188, 172);
    arrow.lineTo(188, 148);
    arrow.lineTo(160, 148);
    arrow.closeSubpath();
    p.drawPath(arrow);
  } else {
    // Two arrows pressing towards a bar: compression.
    for (int side : {-1, 1}) {
      QPainterPath arrow;
      // The sign mirrors one arrow about x = 128. With side 1 it runs from base 36 to tip 100 and
      // points right; with side -1 from 220 to 156 and points left. Both tips stop 20 units short
      // of the bar, which spans 120 to 136.
      const qreal tip = 128 - side * 28, base = 128 - side * 92;
      arrow.moveTo(base, 110);
      arrow.lineTo(128 - side * 60, 110);
      arrow.lineTo(128 - side * 60, 84);
      arrow.lineTo(tip, 128);
      arrow.lineTo(128 - side * 60, 172);
      arrow.lineTo(128 - side * 60, 146);
      arrow.lineTo(base, 146);
      arrow.closeSubpath();
      p.drawPath(arrow);
    }
    p.drawRoundedRect(QRectF(120, 60, 16, 136), 6, 6);
  }
}

QColor ColourOf(const QString &icon) {
  if (icon == QLatin1String("vidora-kxplayer"))
    return QColor(30, 100, 200);
  if (icon == QLatin1String("vidora-updexa"))
    return QColor(40, 150, 80);
  if (icon == QLatin1String("vidora-camora"))
    return QColor(230, 120, 30);
  if (icon == QLatin1String("vidora-rename"))
    return QColor(120, 70, 170);
  // Any other name ends here and in PaintGlyph's last branch, so a new program needs a case in
  // both functions or it silently gets the compression icon.
  return QColor(200, 50, 60);
}

QImage PaintIcon(const QString &icon, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels; without this the corners outside the rounded square
  // would hold garbage.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Must come before any drawing, as it lets all shapes and the gradient use 256 units at every
  // size. At 48 pixels the factor is 0.1875, so the 8-unit margin becomes 1.5 pixels.
  p.scale(size / 256.0, size / 256.0);
  const QColor c = ColourOf(icon);
  QLinearGradient g(0, 0, 0, 256);
  g.setColorAt(0, c.lighter(130));
  g.setColorAt(1, c.darker(120));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
  PaintGlyph(p, icon);
  p.end();
  return image;
}

int PaintIcons(const QString &outDir) {
  for (const TProgramEntry &program : TDesktopEntries::Programs())
    for (const int size : TDesktopEntries::IconSizes) {
      const QString folder = QStringLiteral("%1/%2").arg(outDir).arg(size);
      QSaveFile file(QStringLiteral("%1/%2.png").arg(folder, program.Icon));
      // The steps run in this order and stop at the first failure. QSaveFile puts the data under
      // its final name only in commit(), so a failed icon leaves no partial PNG there; icons
      // already written stay.
      if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
          !PaintIcon(program.Icon, size).save(&file, "PNG") || !file.commit()) {
        fprintf(stderr, "vidora-desktop: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
      }
    }
  return 0;
}

int Install(const QString &appFolder, const QString &icons) {
  // A relative APPFOLDER is made absolute here, so the result does not depend on the directory
  // this was run from.
  const QString data = TDesktopEntries::DataFolderFor(QDir(appFolder).absolutePath(),
                                                      QDir::homePath(), TMimeStore().DataHome());
  QString error;
  if (!TDesktopEntries::Install(QDir(appFolder).absolutePath(), icons, data, &error)) {
    fprintf(stderr, "vidora-desktop: cannot write %s\n", qPrintable(error));
    return 1;
  }
  printf("-- Desktop entries and icons: %s\n", qPrintable(data));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // Painting needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform plugin is loaded in this constructor, so the variable above has to be set first.
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("icons"))
    return PaintIcons(args[2]);
  if (args.size() == 4 && args[1] == QLatin1String("install"))
    return Install(args[2], args[3]);
  // Wrong arguments exit with 2, a failed write with 1, so a calling script can tell them apart.
  fprintf(stderr, "usage: vidora-desktop icons OUTDIR | install APPFOLDER ICONDIR\n");
  return 2;
}
