// KxPlayer: one copy per user; a second start hands its file to the running
// copy and ends.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

#include "TFrmMain.h"
#include "UPublicUi.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KxPlayer"));
  InstallChineseTranslations(app);

  TStartOptions options;
  options.Arguments = QApplication::arguments().mid(1);
  std::unique_ptr<TFrmMain> window;
  try {
    window = std::make_unique<TFrmMain>(options);
  } catch (const std::exception &e) {
    QMessageBox::critical(nullptr, QStringLiteral("Vidora"), QString::fromLocal8Bit(e.what()));
    return 1;
  }
  if (window->ActivateRunningCopy())
    return 0;
  window->show();
  return app.exec();
}
