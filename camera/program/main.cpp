// Camora: still photos of a capture device's picture or of a screen
// rectangle. It reads no command line.
#include "PlatFs.h"
#include "TFrmDigitalGraph.h"
#include "UCamera.h"
#include "UPublic.h"
#include "UPublicUi.h"

#include <QApplication>

int main(int argc, char **argv) {
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Camora"));
  QApplication::setApplicationDisplayName(QStringLiteral("数码相机"));
  PrepareQtDialogs(app);
  TFrmDigitalGraph window(AppFolder());
  window.show();
  ReportUnwritableProgramFolder(&window, AppFolder());
  // What saves cut short by a kill left beside this program's files.
  plat::RemoveLeftoverTemps(AppFolder());
  plat::RemoveLeftoverTemps(LoadSavePath(AppFolder()));
  return app.exec();
}
