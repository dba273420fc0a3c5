// Updexa: the online update wizard. It reads no command line; everything it
// needs comes from "App.ini" in its own folder and the keys of its build.
#include <QApplication>

#include "PlatFs.h"
#include "TFrmUpdexa.h"
#include "UPublic.h"
#include "UPublicUi.h"
#include "UUpdateKeys.h"
#include "UpdexaBuildKeys.h"

int main(int argc, char **argv) {
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Updexa"));
  SetBuiltInUpdateKeys(QString::fromLatin1(kBuildUpdateKeys));
  PrepareQtDialogs(app);
  TFrmUpdexa window(AppFolder());
  window.show();
  ReportUnwritableProgramFolder(&window, AppFolder());
  // What saves cut short by a kill left beside this program's files.
  plat::RemoveLeftoverTemps(AppFolder());
  return QApplication::exec();
}
