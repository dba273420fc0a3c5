// KxPlayer: one copy per user; a second start hands its file to the running
// copy and ends.
#include <QApplication>
#include <QMessageBox>
#include <memory>
#include <unistd.h>

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayerSettings.h"
#include "TFrmMain.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "UPublic.h"
#include "UPublicUi.h"

namespace {

// When no running copy answers on the session's socket, this one will play its
// file: it starts opening on the side while the window is built (the window
// confirms it, or drops it when another copy registered meanwhile).
TMediaGraph *OpenEarly(int argc, char **argv) {
  if (argc < 2)
    return nullptr;
  const QString file = plat::NameFromBytes(argv[1]);
  if (!plat::IsRegularFile(file))
    return nullptr;
  TMapFile block;
  if (!block.Open())
    return nullptr;
  if (block.RunningCopy() != 0)
    return nullptr;
  auto *graph = new TMediaGraph;
  // Its decoders are chosen while it opens, long before the settings are read.
  graph->SetHardwareDecoding(LoadHardwareDecoding(AppFolder() + QStringLiteral("System.ini")));
  graph->PreloadFile(plat::AbsoluteName(file));
  return graph;
}

} // namespace

int main(int argc, char **argv) {
  // GStreamer sets itself up on the side while Qt does.
  TMediaGraph::WarmUp();
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
  // Once Qt has loaded its platform plugin: the file's plugins, loaded on
  // the side, then do not queue with it on the loader's lock.
  TMediaGraph *early = OpenEarly(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KxPlayer"));
  PrepareQtDialogs(app);

  TStartOptions options;
  // Raw, so names that are not UTF-8 keep their bytes (Qt's list decodes lossily).
  options.Arguments = plat::ArgumentsFromArgv(argc, argv).mid(1);
  options.Graph = early;
  auto window = std::make_unique<TFrmMain>(options);
  if (const TStatus started = window->Started(); !started) {
    QMessageBox::critical(nullptr, QStringLiteral("Vidora"), started.Error());
    return 1;
  }
  if (window->ActivateRunningCopy())
    return 0;
  // Every way out (the menu, the close box, a termination signal, the
  // session bus) closes the window, and its end ends the program, whatever
  // windows a mode has left on the screen.
  QApplication::setQuitOnLastWindowClosed(false);
  // exit, not quit: quit asks every window to close again first.
  QObject::connect(
      window.get(), &TFrmMain::Ended, &app, [] { QCoreApplication::exit(0); },
      Qt::QueuedConnection);
  window->CloseOnTermination();
  window->show();
  ReportUnwritableProgramFolder(window.get(), window->AppFolder());
  return app.exec();
}
