// ReName: batch renaming of one folder's files. Command line: [folder].
#include "PlatFs.h"
#include "PlatNames.h"
#include "TFrmReName.h"
#include "UPublic.h"
#include "UPublicUi.h"

#include <QApplication>

int main(int argc, char **argv) {
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ReName"));
  PrepareQtDialogs(app);
  // Only the first argument counts: the folder to open.
  // Raw, so a folder whose name is not UTF-8 keeps its bytes.
  const QStringList args = plat::ArgumentsFromArgv(argc, argv);
  TFrmReName window(AppFolder(), args.size() > 1 ? args.at(1) : QString());
  window.show();
  ReportUnwritableProgramFolder(&window, AppFolder());
  // What saves cut short by a kill left beside this program's files.
  plat::RemoveLeftoverTemps(AppFolder());
  return app.exec();
}
