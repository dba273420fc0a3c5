// The rename window: a folder's files paired with the new names of the name
// file, renamed in one go; also strips an extension, previews and undoes.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;
class TFrmEditFileName;
class TRenamePlan;

class TFrmReName final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmReName)

public:
  // appFolder: the program folder (ending in "/") holding "NameFile.dat" and
  // the undo journal; startFolder: the folder of the command line, or empty.
  TFrmReName(const QString &appFolder, const QString &startFolder, QWidget *parent = nullptr);

  // The source folder, ending in "/".
  QString Folder() const { return folder_; }
  // Chooses the source folder as the folder list would (drive, then folder).
  void OpenFolder(const QString &folder);

public slots:
  // Reloads the target list from the name file (the editor runs it on close).
  void btnLoadNameClick();

protected:
  void showEvent(QShowEvent *event) override;

private slots:
  void FormShow();
  void cmbDrvChange();
  void cmbDirChange();
  void lstFileChange();
  void lstSrcClick();
  void btnMoveUpClick();
  void btnMoveDownClick();
  void btnDelListClick();
  void btnSaveListClick();
  void btnShowPropClick();
  void btnReNameClick();
  void btnKillSuffixClick();
  void btnEditNameClick();
  void btnOpenNameListClick();
  void btnPreviewClick();
  void btnUndoClick();

private:
  void BuildControls();
  void FillDrives();
  void SelectDir(const QString &folder);
  void RevealDir();
  void ReadFolder();
  void ShowInfo(const QString &text);
  void ShowProgress(const QString &name);
  void SetBusy(bool busy);
  void UpdateUndo();
  QStringList Entries(QListWidget *list) const;
  bool CheckLists(const QStringList &sources, const QStringList &targets);

  const QString appFolder_;
  const QString startFolder_;
  QString folder_;
  bool shown_ = false;
  QElapsedTimer repaint_;

  QComboBox *cmbDrv = nullptr;
  QTreeView *cmbDir = nullptr;
  QFileSystemModel *dirModel_ = nullptr;
  QListWidget *lstFile = nullptr;
  QLabel *lblSrcFileNum = nullptr;
  QListWidget *lstSrc = nullptr;
  QPushButton *btnMoveUp = nullptr;
  QPushButton *btnMoveDown = nullptr;
  QPushButton *btnDelList = nullptr;
  QPushButton *btnSaveList = nullptr;
  QPushButton *btnShowProp = nullptr;
  QPushButton *btnReName = nullptr;
  QPushButton *btnKillSuffix = nullptr;
  QPushButton *btnPreview = nullptr;
  QPushButton *btnUndo = nullptr;
  QLabel *lblDestFileNum = nullptr;
  QListWidget *lstDest = nullptr;
  QPushButton *btnLoadName = nullptr;
  QPushButton *btnEditName = nullptr;
  QPushButton *btnOpenNameList = nullptr;
  QLabel *pnlInfo = nullptr;
  TFrmEditFileName *FrmEditFileName = nullptr;
};
