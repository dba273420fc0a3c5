// Updexa: the online update wizard. It reads no command line; everything it
// needs comes from "App.ini" in its own folder.
#include <QApplication>

#include "TFrmUpdexa.h"
#include "UPublic.h"
#include "UPublicUi.h"

int main(int argc, char **argv) {
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Updexa"));
  PrepareQtDialogs(app);
  TFrmUpdexa window(AppFolder());
  window.show();
  ReportUnwritableProgramFolder(&window, AppFolder());
  return QApplication::exec();
}
