// The commands that open something beside the player: 【帮助】's web pages,
// help file and boxes, and the companion programs the menus start (the
// camera, the compressor, the updater, the renamer with the current file).
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class TFrmAboutMe;
class TFrmAboutSoft;
class TFrmQuickHelp;

class THelpCommands final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(THelpCommands)

public:
  // Makes the boxes and binds the window's actions of these commands (its
  // direct children, by name); currentFile gives the renamer its file.
  THelpCommands(QWidget &window, const QString &appFolder, std::function<QString()> currentFile);

private slots:
  void actHelpHomePageExecute();
  void actHelpBBSExecute();
  void actHelpSearchExecute();
  void actHelpHelpExecute();
  void actHelpQuickHelpExecute();
  void actHelpAboutSoftExecute();
  void actHelpAboutMeExecute();
  // A companion that is missing or cannot start changes nothing visible.
  void actVideoCameraExecute();
  void actVideoCompressExecute();
  void actHelpUpdexaExecute();
  void N12Click();

private:
  QString m_appFolder;
  std::function<QString()> m_currentFile;
  TFrmAboutSoft *FrmAboutSoft = nullptr;
  TFrmAboutMe *FrmAboutMe = nullptr;
  TFrmQuickHelp *FrmQuickHelp = nullptr;
};
