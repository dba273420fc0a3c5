// Squeezo: converts a video file into a RealMedia file with the encoder in its
// "Tools" folder, by hand or for a job on its command line.
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatSignals.h"
#include "TFrmCompress.h"
#include "UCompress.h"
#include "UPublic.h"
#include "UPublicUi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

int main(int argc, char *argv[]) {
  ChooseDisplayPlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Squeezo"));
  QApplication::setApplicationDisplayName(QStringLiteral("视频压缩器"));
  PrepareQtDialogs(app);
  // Jobs of earlier runs that were killed left hidden files beside their
  // targets; a running job's files stay (they are locked).
  RemoveLeftoversOfKilledJobs(JobRecordFolder());
  // Raw, so names that are not UTF-8 keep their bytes (Qt's list decodes lossily).
  TFrmCompress window(plat::ArgumentsFromArgv(argc, argv).mid(1));
  if (QScreen *screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - window.rect().center());
  window.show();
  ReportUnwritableProgramFolder(&window, AppFolder());
  // What saves cut short by a kill left beside this program's files.
  plat::RemoveLeftoverTemps(AppFolder());
  // Ended from outside (log-out, an update, kill): stop the encoder and throw
  // its partial output away as closing the window does.
  plat::TTerminationWatch termination;
  QObject::connect(&termination, &plat::TTerminationWatch::Requested, &window, [&window] {
    window.close();
    QCoreApplication::quit();
  });
  const int loop = app.exec();
  return loop != 0 ? loop : window.ExitStatus();
}
