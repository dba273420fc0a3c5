// The rename window: a folder's files paired with the new names of the name
// file, renamed in one go; also strips an extension, previews and undoes.
// Reading folders and name files, planning and renaming run on a worker
// thread and the lists fill in slices, so 300,000 files never freeze it.
#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QThread;
class QTreeView;
class TFolderTreeModel;
class TFrmEditFileName;
class TNameListModel;
class TRenamePlan;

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
  QString Folder() const { return m_folder; }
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
  // What a worker reports to the status line while it runs.
  struct TProgress {
    std::atomic<int> done{0}, total{0};
    QMutex mutex;
    QString name; // file being renamed
  };

  void BuildControls();
  void FillDrives();
  // Sets the drive that holds folder and gives folder's clean path.
  QString SetDriveFor(const QString &folder);
  void SelectDir(const QString &folder);
  void RevealDir(const QString &folder, bool select);
  // Lists the folder on the worker, then fills lstFile and lstSrc; then runs
  // once the source list is complete.
  void ReadFolder(std::function<void()> then = {});
  // Runs work on the worker thread with the controls off; done runs on the
  // window thread afterwards. label names the work in the status line.
  void RunInBackground(const QString &label, std::function<void()> work,
                       std::function<void()> done);
  void ShowInfo(const QString &text);
  void ShowProgress();
  void UpdateButtons();
  void OpenerEnded(int status, const QString &file);
  bool CheckLists(const QStringList &sources, const QStringList &targets);
  void FinishFill();
  int CurrentRow(QListView *list) const;
  void SetCurrentRow(QListView *list, int row);

  const QString m_appFolder;
  const QString m_startFolder;
  QString m_folder;
  bool m_shown = false;
  QThread *m_worker = nullptr;
  QString m_workLabel;
  TProgress m_progress;
  QTimer m_progressTimer;
  QElapsedTimer m_workClock;
  bool m_progressShown = false;
  QString m_infoBeforeWork;
  std::function<void()> m_afterFill;
  int m_fillRequests = 0;

  QComboBox *cmbDrv = nullptr;
  QTreeView *cmbDir = nullptr;
  TFolderTreeModel *m_dirModel = nullptr;
  QListView *lstFile = nullptr;
  TNameListModel *m_fileModel = nullptr;
  QLabel *lblSrcFileNum = nullptr;
  QListView *lstSrc = nullptr;
  TNameListModel *m_srcModel = nullptr;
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
  TNameListModel *m_destModel = nullptr;
  QPushButton *btnLoadName = nullptr;
  QPushButton *btnEditName = nullptr;
  QPushButton *btnOpenNameList = nullptr;
  QLabel *pnlInfo = nullptr;
  TFrmEditFileName *FrmEditFileName = nullptr;
};
