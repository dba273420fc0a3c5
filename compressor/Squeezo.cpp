// Squeezo: converts a video file into a RealMedia file with the encoder in its
// "Tools" folder, by hand or for a job on its command line.
#include "TFrmCompress.h"
#include "UPublicUi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Squeezo"));
  QApplication::setApplicationDisplayName(QStringLiteral("视频压缩器"));
  InstallChineseTranslations(app);
  TFrmCompress window(QApplication::arguments().mid(1));
  if (QScreen *screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - window.rect().center());
  window.show();
  return app.exec();
}
