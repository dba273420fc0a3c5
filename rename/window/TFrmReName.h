// The rename window: a folder's files paired with the new names of the name
// file, renamed in one go; also strips an extension, previews and undoes.
// A view over TReNameSession, which reads, plans and renames on the side and
// fills the lists in slices, so 300,000 files never freeze the window.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QTreeView;
class TFolderTreeModel;
class TFrmEditFileName;
class TReNameSession;
class TRenamePlan;
struct TRenameJournal;

class TFrmReName final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmReName)

public:
  // appFolder: the program folder (ending in "/") holding "NameFile.dat" and
  // the undo journal; startFolder: the folder of the command line, or empty.
  TFrmReName(const QString &appFolder, const QString &startFolder, QWidget *parent = nullptr);
  ~TFrmReName() override;

  // The source folder, ending in "/"; empty while none is chosen (a folder
  // named on the command line that does not exist).
  QString Folder() const;
  // Chooses the source folder as the folder list would (drive, then folder).
  void OpenFolder(const QString &folder);
  // Whether a command or a list fill is still under way.
  bool IsBusy() const;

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
  void ConnectSession();
  // Sets the drive that holds folder and gives folder's clean path.
  QString SetDriveFor(const QString &folder);
  void SelectDir(const QString &folder);
  void RevealDir(const QString &folder, bool select);
  // Message box of a list check that did not pass; true when it passed.
  bool ListsReady(bool forRename);
  void PreviewReady(const TRenamePlan &plan);
  void UndoReady(const TRenameJournal &journal);
  void UpdateButtons();
  int CurrentRow(QListView *list) const;
  void SetCurrentRow(QListView *list, int row);

  const QString m_startFolder;
  TReNameSession *m_session;
  bool m_shown = false;

  QComboBox *cmbDrv = nullptr;
  QTreeView *cmbDir = nullptr;
  TFolderTreeModel *m_dirModel = nullptr;
  QListView *lstFile = nullptr;
  QLabel *lblSrcFileNum = nullptr;
  QListView *lstSrc = nullptr;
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
  QListView *lstDest = nullptr;
  QPushButton *btnLoadName = nullptr;
  QPushButton *btnEditName = nullptr;
  QPushButton *btnOpenNameList = nullptr;
  QLabel *pnlInfo = nullptr;
  TFrmEditFileName *FrmEditFileName = nullptr;
};
