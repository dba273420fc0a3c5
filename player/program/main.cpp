// KxPlayer: one copy per user; a second start hands its file to the running
// copy and ends.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "PlatFs.h"
#include "PlatNames.h"
#include "TFrmMain.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "UPublicUi.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM (the updater asks running copies to end this way) and SIGINT close
// the window as the user would, so the playlist and settings are saved.
void CloseOnEndSignals(QWidget *window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
    return;
  auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
    window->close();
  });
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// When the single-copy block names no running copy, this one will play its
// file: it starts opening before Qt starts (the window confirms it, or drops
// it when another copy registered meanwhile).
TMediaGraph *OpenEarly(int argc, char **argv) {
  if (argc < 2)
    return nullptr;
  const QString file = plat::NameFromBytes(argv[1]);
  if (!plat::IsRegularFile(file))
    return nullptr;
  TMapFile block;
  if (!block.Open())
    return nullptr;
  const qint64 running = block.GetWindowHandle();
  if (running != getpid() && TMapFile::IsLiveCopy(running))
    return nullptr;
  auto *graph = new TMediaGraph;
  graph->PreloadFile(plat::AbsoluteName(file));
  return graph;
}

} // namespace

int main(int argc, char **argv) {
  // GStreamer sets itself up while Qt does.
  TMediaGraph::WarmUp();
  TMediaGraph *early = OpenEarly(argc, argv);
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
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
  CloseOnEndSignals(window.get());
  window->show();
  ReportUnwritableProgramFolder(window.get(), window->AppFolder());
  return app.exec();
}
