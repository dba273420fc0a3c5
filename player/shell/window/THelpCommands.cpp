/*
 * Runs the commands that open web pages, the help file, the information boxes and the companion
 * programs. The constructor connects the window's actions to short slots, and from then on the
 * actions drive everything. The object is a child of the window and lives no longer than it. The
 * boxes are made once and reused, while each companion start uses a temporary TCompanions.
 */
#include "THelpCommands.h"

#include <QAction>
#include <QWidget>

#include "PlaybackRules.h"
#include "TCompanions.h"
#include "TFrmAbout.h"
#include "UPublic.h"

THelpCommands::THelpCommands(QWidget &window, const QString &appFolder,
                             std::function<QString()> currentFile)
    : QObject(&window), m_appFolder(appFolder), m_currentFile(std::move(currentFile)) {
  // The window is the parent of the boxes and deletes them, so no destructor is needed here.
  FrmAboutSoft = new TFrmAboutSoft(appFolder, &window);
  FrmAboutMe = new TFrmAboutMe(appFolder, &window);
  FrmQuickHelp = new TFrmQuickHelp(&window);
  const std::pair<const char *, void (THelpCommands::*)()> handlers[] = {
      {"actHelpHomePage", &THelpCommands::actHelpHomePageExecute},
      {"actHelpBBS", &THelpCommands::actHelpBBSExecute},
      {"actHelpSearch", &THelpCommands::actHelpSearchExecute},
      {"actHelpHelp", &THelpCommands::actHelpHelpExecute},
      {"actHelpQuickHelp", &THelpCommands::actHelpQuickHelpExecute},
      {"actHelpAboutSoft", &THelpCommands::actHelpAboutSoftExecute},
      {"actHelpAboutMe", &THelpCommands::actHelpAboutMeExecute},
      {"actVideoCamera", &THelpCommands::actVideoCameraExecute},
      {"actVideoCompress", &THelpCommands::actVideoCompressExecute},
      {"actHelpUpdexa", &THelpCommands::actHelpUpdexaExecute},
      // The rename command's menu item does the work (the action's own
      // handler does nothing); every place the command appears is that item.
      {"actFileRename", &THelpCommands::N12Click}};
  // An action the window does not have is skipped and its command stays unconnected. The handlers
  // take no argument, so the checked flag of triggered is dropped.
  for (auto [name, handler] : handlers)
    if (auto *action =
            window.findChild<QAction *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
      connect(action, &QAction::triggered, this, handler);
}

void THelpCommands::actHelpHomePageExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_HOME_PAGE)));
}

void THelpCommands::actHelpBBSExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_BBS_URL)));
}

void THelpCommands::actHelpSearchExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_FILM_SEARCH_URL)));
}

// The folder and file name are joined as they are, so appFolder must end with its separator:
// "/opt/app/" gives "/opt/app/help.html".
void THelpCommands::actHelpHelpExecute() {
  ShellOpen(m_appFolder + QStringLiteral("help.html"), true);
}

void THelpCommands::actHelpQuickHelpExecute() {
  FrmQuickHelp->exec();
}

void THelpCommands::actHelpAboutSoftExecute() {
  FrmAboutSoft->exec();
}

void THelpCommands::actHelpAboutMeExecute() {
  FrmAboutMe->exec();
}

void THelpCommands::actVideoCameraExecute() {
  TCompanions(m_appFolder).StartCamora();
}

void THelpCommands::actVideoCompressExecute() {
  TCompanions(m_appFolder).StartSqueezo();
}

void THelpCommands::actHelpUpdexaExecute() {
  TCompanions(m_appFolder).StartUpdexa();
}

// The file is asked for at each click, so the renamer gets the one current at that moment. The
// function given to the constructor must not be empty, or this call throws.
void THelpCommands::N12Click() {
  TCompanions(m_appFolder).StartReName(m_currentFile());
}
