#include "TFrmReName.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatProcess.h"
#include "ReNameWidgets.h"
#include "TFolderTreeModel.h"
#include "TFrmEditFileName.h"
#include "TFrmPreview.h"
#include "TNameListModel.h"
#include "TRenamePlan.h"
#include "UFile.h"
#include "UReName.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("批量重命名");

// Work shorter than this shows no progress text (no flicker on small folders).
constexpr int kProgressDelayMs = 200;
constexpr int kProgressEveryMs = 100;

QLabel *MakeCount(QWidget *parent, const char *name) {
  auto *l = new QLabel(QStringLiteral("0"), parent);
  l->setObjectName(QLatin1String(name));
  l->setStyleSheet(QStringLiteral("color: red;"));
  return l;
}

QString WithSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString Shown(const QString &name) {
  return plat::NameForDisplay(QStringView(name));
}

using plat::IsFolder;

// File systems that hold no user files.
bool IsPseudoFileSystem(const QByteArray &type) {
  static const QList<QByteArray> pseudo{
      "proc",    "sysfs",       "devtmpfs", "devpts",   "cgroup", "cgroup2",   "securityfs",
      "pstore",  "bpf",         "tracefs",  "debugfs",  "mqueue", "hugetlbfs", "configfs",
      "fusectl", "binfmt_misc", "autofs",   "efivarfs", "nsfs",   "rpc_pipefs"};
  return pseudo.contains(type);
}

QListView *MakeList(QWidget *parent, const char *name, TNameListModel *model) {
  auto *list = new QListView(parent);
  list->setObjectName(QLatin1String(name));
  list->setModel(model);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One row height for all: the view never measures 300,000 rows.
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

} // namespace

TFrmReName::TFrmReName(const QString &appFolder, const QString &startFolder, QWidget *parent)
    : QWidget(parent), m_appFolder(appFolder), m_startFolder(startFolder) {
  setObjectName(QStringLiteral("FrmReName"));
  setWindowTitle(kTitle);
  // Fixed single border with system menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  BuildControls();
  setFixedSize(822, 385);
  CenterOnScreen(this);

  FrmEditFileName = new TFrmEditFileName(m_appFolder, this);
  FrmEditFileName->SetOnClosed([this] { btnLoadNameClick(); });

  m_progressTimer.setInterval(kProgressEveryMs);
  connect(&m_progressTimer, &QTimer::timeout, this, &TFrmReName::ShowProgress);
  for (TNameListModel *m : {m_fileModel, m_srcModel, m_destModel})
    connect(m, &TNameListModel::Filled, this, &TFrmReName::FinishFill);

  connect(cmbDrv, &QComboBox::currentIndexChanged, this, &TFrmReName::cmbDrvChange);
  connect(cmbDir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (!current.isValid())
              return;
            m_folder = m_dirModel->PathOf(current);
            cmbDirChange();
          });
  connect(lstSrc->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TFrmReName::lstSrcClick);
  connect(btnMoveUp, &QPushButton::clicked, this, &TFrmReName::btnMoveUpClick);
  connect(btnMoveDown, &QPushButton::clicked, this, &TFrmReName::btnMoveDownClick);
  connect(btnDelList, &QPushButton::clicked, this, &TFrmReName::btnDelListClick);
  connect(btnSaveList, &QPushButton::clicked, this, &TFrmReName::btnSaveListClick);
  connect(btnShowProp, &QPushButton::clicked, this, &TFrmReName::btnShowPropClick);
  connect(btnReName, &QPushButton::clicked, this, &TFrmReName::btnReNameClick);
  connect(btnKillSuffix, &QPushButton::clicked, this, &TFrmReName::btnKillSuffixClick);
  connect(btnPreview, &QPushButton::clicked, this, &TFrmReName::btnPreviewClick);
  connect(btnUndo, &QPushButton::clicked, this, &TFrmReName::btnUndoClick);
  connect(btnLoadName, &QPushButton::clicked, this, &TFrmReName::btnLoadNameClick);
  connect(btnEditName, &QPushButton::clicked, this, &TFrmReName::btnEditNameClick);
  connect(btnOpenNameList, &QPushButton::clicked, this, &TFrmReName::btnOpenNameListClick);
  UpdateButtons();
}

TFrmReName::~TFrmReName() {
  // A rename under way finishes (the journal must match the folder).
  if (m_worker)
    m_worker->wait();
}

void TFrmReName::BuildControls() {
  auto *src = new QGroupBox(QStringLiteral("源"), this);
  cmbDrv = new QComboBox(src);
  cmbDrv->setObjectName(QStringLiteral("cmbDrv"));
  FillDrives();

  m_dirModel = new TFolderTreeModel(this);
  cmbDir = new QTreeView(src);
  cmbDir->setObjectName(QStringLiteral("cmbDir"));
  cmbDir->setModel(m_dirModel);
  cmbDir->header()->hide();
  // Deep paths: the column is as wide as its names and the tree scrolls
  // sideways to the chosen folder instead of cutting its name.
  cmbDir->header()->setStretchLastSection(false);
  cmbDir->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  cmbDir->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  cmbDir->setIndentation(12);

  m_fileModel = new TNameListModel(this);
  m_srcModel = new TNameListModel(this);
  m_destModel = new TNameListModel(this);
  lstFile = MakeList(src, "lstFile", m_fileModel);
  lstFile->hide();
  lstSrc = MakeList(src, "lstSrc", m_srcModel);
  lblSrcFileNum = MakeCount(src, "lblSrcFileNum");
  btnMoveUp = MakeButton(src, "btnMoveUp", QStringLiteral("上移"));
  btnMoveDown = MakeButton(src, "btnMoveDown", QStringLiteral("下移"));
  btnDelList = MakeButton(src, "btnDelList", QStringLiteral("删除"));
  btnSaveList = MakeButton(src, "btnSaveList", QStringLiteral("保存旧名"));
  btnShowProp = MakeButton(src, "btnShowProp", QStringLiteral("显示属性"));

  // Widths come from the layout's stretch factors, not from long names.
  for (QWidget *w : std::initializer_list<QWidget *>{cmbDrv, cmbDir, lstSrc})
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  auto *folderColumn = new QVBoxLayout;
  folderColumn->addWidget(cmbDrv);
  folderColumn->addWidget(cmbDir, 1);
  auto *srcCount = new QHBoxLayout;
  srcCount->addWidget(new QLabel(QStringLiteral("文件数："), src));
  srcCount->addWidget(lblSrcFileNum);
  srcCount->addStretch();
  auto *listColumn = new QVBoxLayout;
  listColumn->addLayout(srcCount);
  listColumn->addWidget(lstSrc, 1);
  auto *srcTop = new QHBoxLayout;
  // The tree gets as much room as the file list: deep folder names need it.
  srcTop->addLayout(folderColumn, 1);
  srcTop->addLayout(listColumn, 1);
  auto *srcButtons = new QHBoxLayout;
  for (QPushButton *b : {btnMoveUp, btnMoveDown, btnDelList, btnSaveList, btnShowProp})
    srcButtons->addWidget(b);
  auto *srcLayout = new QVBoxLayout(src);
  srcLayout->addLayout(srcTop, 1);
  srcLayout->addLayout(srcButtons);

  btnReName = MakeButton(this, "btnReName", QStringLiteral("重命名"));
  btnKillSuffix = MakeButton(this, "btnKillSuffix", QStringLiteral("去除后缀"));
  btnPreview = MakeButton(this, "btnPreview", QStringLiteral("预览"));
  btnUndo = MakeButton(this, "btnUndo", QStringLiteral("撤销"));
  btnPreview->setToolTip(QStringLiteral("重命名之前查看每个文件的新名字和冲突"));
  btnUndo->setToolTip(QStringLiteral("恢复上次“重命名”或“去除后缀”之前的名字"));
  auto *middle = new QVBoxLayout;
  middle->addStretch();
  for (QPushButton *b : {btnReName, btnKillSuffix, btnPreview, btnUndo})
    middle->addWidget(b);
  middle->addStretch();

  auto *dest = new QGroupBox(QStringLiteral("目标"), this);
  lblDestFileNum = MakeCount(dest, "lblDestFileNum");
  lstDest = MakeList(dest, "lstDest", m_destModel);
  btnLoadName = MakeButton(dest, "btnLoadName", QStringLiteral("加载新名"));
  btnEditName = MakeButton(dest, "btnEditName", QStringLiteral("编辑新名"));
  btnOpenNameList = MakeButton(dest, "btnOpenNameList", QStringLiteral("打开命名文件"));
  auto *destCount = new QHBoxLayout;
  destCount->addWidget(new QLabel(QStringLiteral("文件数："), dest));
  destCount->addWidget(lblDestFileNum);
  destCount->addStretch();
  auto *destButtons = new QHBoxLayout;
  for (QPushButton *b : {btnLoadName, btnEditName, btnOpenNameList})
    destButtons->addWidget(b);
  auto *destLayout = new QVBoxLayout(dest);
  destLayout->addLayout(destCount);
  destLayout->addWidget(lstDest, 1);
  destLayout->addLayout(destButtons);

  pnlInfo = new QLabel(this);
  pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
  pnlInfo->setFrameShape(QFrame::StyledPanel);
  pnlInfo->setStyleSheet(QStringLiteral("color: green; font-weight: bold; padding: 2px;"));

  auto *columns = new QHBoxLayout;
  columns->addWidget(src, 60);
  columns->addLayout(middle);
  columns->addWidget(dest, 27);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(pnlInfo);
}

void TFrmReName::FillDrives() {
  // The file system roots and mount points stand in for drive letters.
  QStringList roots{QStringLiteral("/")};
  for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType()))
      continue;
    if (IsFolder(root) && !roots.contains(WithSlash(root)))
      roots.append(WithSlash(root));
  }
  roots.sort();
  cmbDrv->addItems(roots);
}

void TFrmReName::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!m_shown) {
    m_shown = true;
    FormShow();
  }
}

void TFrmReName::FormShow() {
  if (m_startFolder.isEmpty()) {
    OpenFolder(plat::AbsoluteName(QStringLiteral(".")));
    return;
  }
  if (IsFolder(m_startFolder)) {
    OpenFolder(m_startFolder);
    return;
  }
  // Listing another folder instead would let "重命名" act on files the user
  // never chose: nothing is listed until a folder is picked in the tree.
  ShowInfo(QStringLiteral("文件夹不存在：") + Shown(m_startFolder));
  m_folder.clear();
  // The tree shows the nearest folder that is there, nothing selected.
  QString near = plat::AbsoluteName(m_startFolder);
  while (near.size() > 1 && !IsFolder(near))
    near = near.left(std::max<qsizetype>(1, near.lastIndexOf(u'/')));
  RevealDir(SetDriveFor(near), false);
  UpdateButtons();
}

QString TFrmReName::SetDriveFor(const QString &folder) {
  // Lossless: QFileInfo would turn a name that is not UTF-8 into another.
  const QString path = WithSlash(plat::AbsoluteName(folder));
  // The drive of a path: the deepest mount point that holds it.
  int best = 0;
  for (int i = 0; i < cmbDrv->count(); ++i)
    if (path.startsWith(cmbDrv->itemText(i)) &&
        cmbDrv->itemText(i).size() > cmbDrv->itemText(best).size())
      best = i;
  {
    const QSignalBlocker block(cmbDrv);
    cmbDrv->setCurrentIndex(best);
  }
  m_dirModel->SetDrive(cmbDrv->currentText());
  return path;
}

void TFrmReName::OpenFolder(const QString &folder) {
  SelectDir(SetDriveFor(folder));
}

void TFrmReName::cmbDrvChange() {
  m_dirModel->SetDrive(cmbDrv->currentText());
  SelectDir(cmbDrv->currentText());
}

void TFrmReName::SelectDir(const QString &folder) {
  m_folder = WithSlash(folder);
  RevealDir(m_folder, true);
  cmbDirChange();
}

void TFrmReName::RevealDir(const QString &folder, bool select) {
  const QModelIndex index = m_dirModel->IndexOf(folder);
  if (!index.isValid())
    return;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
    cmbDir->expand(up);
  if (select) {
    const QSignalBlocker block(cmbDir->selectionModel());
    cmbDir->setCurrentIndex(index);
  }
  cmbDir->doItemsLayout();
  cmbDir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  // Sideways too: the row's name from its start, its expander just left of it.
  QScrollBar *h = cmbDir->horizontalScrollBar();
  const int left = cmbDir->visualRect(index).left() + h->value();
  h->setValue(std::max(0, left - cmbDir->indentation()));
}

void TFrmReName::cmbDirChange() {
  ReadFolder();
}

void TFrmReName::ReadFolder(std::function<void()> then) {
  if (m_folder.isEmpty()) {
    if (then)
      then();
    return;
  }
  auto names = std::make_shared<QStringList>();
  RunInBackground(
      QStringLiteral("正在读取文件夹"),
      [names, folder = m_folder] {
        *names = ListFiles(folder, QStringLiteral("*.*"));
        for (QString &path : *names)
          path = FileNameOf(path);
      },
      [this, names, then = std::move(then)] {
        m_afterFill = then;
        m_fileModel->SetNames(std::move(*names));
        lstFileChange();
        ++m_fillRequests;
        FinishFill();
      });
}

void TFrmReName::lstFileChange() {
  m_srcModel->SetNames(m_fileModel->Names());
  lblSrcFileNum->setText(QString::number(m_srcModel->Names().size()));
}

void TFrmReName::FinishFill() {
  UpdateButtons();
  if (IsBusy() || m_fillRequests == 0)
    return;
  m_fillRequests = 0;
  if (m_progressShown && !m_worker) {
    m_progressShown = false;
    m_progressTimer.stop();
    ShowInfo(m_infoBeforeWork);
  }
  if (auto then = std::exchange(m_afterFill, {}))
    then();
}

bool TFrmReName::IsBusy() const {
  return m_worker || m_fileModel->IsFilling() || m_srcModel->IsFilling() ||
         m_destModel->IsFilling();
}

int TFrmReName::CurrentRow(QListView *list) const {
  const QModelIndex i = list->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TFrmReName::SetCurrentRow(QListView *list, int row) {
  if (row < 0 || row >= list->model()->rowCount()) {
    list->setCurrentIndex({});
    list->clearSelection();
    return;
  }
  list->setCurrentIndex(list->model()->index(row, 0));
}

void TFrmReName::lstSrcClick() {
  // No entry at that position: nothing is selected, as the pairing shows.
  SetCurrentRow(lstDest, CurrentRow(lstSrc));
}

void TFrmReName::btnMoveUpClick() {
  const int i = CurrentRow(lstSrc);
  if (i <= 0)
    return;
  m_srcModel->MoveRow(i, i - 1);
  SetCurrentRow(lstSrc, i - 1);
  // The current row moved with its entry: no change signal to follow.
  lstSrcClick();
}

void TFrmReName::btnMoveDownClick() {
  const int i = CurrentRow(lstSrc);
  if (i < 0 || i >= m_srcModel->rowCount() - 1)
    return;
  m_srcModel->MoveRow(i, i + 1);
  SetCurrentRow(lstSrc, i + 1);
  lstSrcClick();
}

void TFrmReName::btnDelListClick() {
  const int i = CurrentRow(lstSrc);
  if (i < 0)
    return;
  const QString name = Shown(m_srcModel->NameAt(i));
  if (QMessageBox::question(
          this, QStringLiteral("确认"),
          QStringLiteral("您确定要将文件【") + name + QStringLiteral("】从列表中删除吗？"),
          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Cancel)
    return;
  m_srcModel->RemoveRow(i);
  lblSrcFileNum->setText(QString::number(m_srcModel->rowCount()));
  SetCurrentRow(lstSrc, i < m_srcModel->rowCount() ? i : -1);
}

void TFrmReName::btnSaveListClick() {
  const QString file = NameFilePath(m_appFolder);
  auto ok = std::make_shared<bool>(false);
  RunInBackground(
      QStringLiteral("正在保存旧名"),
      [ok, file, names = m_srcModel->Names()] {
        // The readable form: a GBK name becomes a proper UTF-8 line, so a
        // rename with it gives the file a UTF-8 name.
        QStringList shown;
        shown.reserve(names.size());
        for (const QString &n : names)
          shown.append(Shown(n));
        *ok = SaveNameFile(file, OldNameLines(shown));
      },
      [this, ok, file] {
        if (!*ok) {
          ShowInfo(QStringLiteral("保存旧名失败"));
          QMessageBox::critical(this, kTitle, QStringLiteral("无法保存命名文件：") + Shown(file));
          return;
        }
        ShowInfo(QStringLiteral("待命名的文件列表已保存"));
      });
}

void TFrmReName::btnShowPropClick() {
  const int i = CurrentRow(lstSrc);
  if (i < 0)
    return;
  if (!ShowFileProperties(m_folder + m_srcModel->NameAt(i)))
    ShowInfo(QStringLiteral("无法显示文件属性"));
}

bool TFrmReName::CheckLists(const QStringList &sources, const QStringList &targets) {
  if (sources.isEmpty()) {
    QMessageBox::information(this, kTitle, QStringLiteral("源文件列表为空！"));
    return false;
  }
  if (sources.size() != targets.size()) {
    QMessageBox::information(this, kTitle, QStringLiteral("源文件和新文件数目不同!"));
    return false;
  }
  return true;
}

void TFrmReName::btnReNameClick() {
  const QStringList sources = m_srcModel->Names();
  const QStringList targets = m_destModel->Names();
  if (!CheckLists(sources, targets))
    return;
  auto plan = std::make_shared<TRenamePlan>();
  auto error = std::make_shared<QString>();
  RunInBackground(
      QStringLiteral("正在准备重命名"),
      [this, plan, error, sources, targets, folder = m_folder,
       journal = JournalFilePath(m_appFolder)] {
        try {
          RenameAll(folder, sources, targets, *plan, journal, [this](int i, const QString &from) {
            const QMutexLocker lock(&m_progress.mutex);
            m_progress.name = from;
            m_progress.done = i + 1;
          });
        } catch (const std::exception &e) {
          *error = QString::fromLocal8Bit(e.what());
        }
      },
      [this, plan, error] {
        const QString info = error->isEmpty()
                                 ? QStringLiteral("完成重命名：") + plan->CountsText("更名")
                                 : QStringLiteral("重命名异常：") + *error;
        ReadFolder([this, info] { ShowInfo(info); });
      });
  m_progress.total = int(sources.size());
}

void TFrmReName::btnKillSuffixClick() {
  const QStringList sources = m_srcModel->Names();
  if (sources.isEmpty()) {
    QMessageBox::information(this, kTitle, QStringLiteral("源文件列表为空！"));
    return;
  }
  bool ok = false;
  const QString answer =
      QInputDialog::getText(this, QStringLiteral("输入文件类型"),
                            QStringLiteral("请输入您想去掉后缀的文件类型(如file.dat输入dat)"),
                            QLineEdit::Normal, QString(), &ok);
  if (!ok || answer.isEmpty())
    return;
  const QString ext = KillSuffixExt(answer);
  if (QMessageBox::question(
          this, QStringLiteral("确认"),
          QStringLiteral("您正在进行的操作具有一定的风险，确定去掉指定类型文件的后缀吗？"),
          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Cancel)
    return;
  auto plan = std::make_shared<TRenamePlan>();
  RunInBackground(
      QStringLiteral("正在去除后缀"),
      [this, plan, sources, ext, folder = m_folder, journal = JournalFilePath(m_appFolder)] {
        *plan = TRenamePlan::ForKillSuffix(folder, sources, ext);
        m_progress.total = int(plan->moves.size());
        RunJournaled(*plan, journal, QStringLiteral("killsuffix"),
                     [this](int i, const QString &from) {
                       const QMutexLocker lock(&m_progress.mutex);
                       m_progress.name = from;
                       m_progress.done = i + 1;
                     });
      },
      [this, plan] {
        QString info = QStringLiteral("符合条件的文件后缀已被去掉！");
        if (plan->Refused() > 0 || plan->Unchanged() > 0)
          info += u'（' + plan->CountsText(QStringLiteral("去掉")) + u'）';
        ReadFolder([this, info] { ShowInfo(info); });
      });
}

void TFrmReName::btnLoadNameClick() {
  auto lines = std::make_shared<QStringList>();
  RunInBackground(
      QStringLiteral("正在加载新名"),
      [lines, file = NameFilePath(m_appFolder)] {
        if (!ReadNameFile(file, *lines))
          lines->clear();
      },
      [this, lines] {
        m_destModel->SetNames(std::move(*lines));
        lblDestFileNum->setText(QString::number(m_destModel->Names().size()));
        ++m_fillRequests;
        FinishFill();
      });
}

void TFrmReName::btnEditNameClick() {
  FrmEditFileName->exec();
}

void TFrmReName::btnOpenNameListClick() {
  const QString file = NameFilePath(m_appFolder);
  // A first-time user has no name file yet; give the editor an empty one.
  if (!EntryExists(file) && !SaveNameFile(file, {})) {
    ShowInfo(QStringLiteral("无法创建命名文件：") + Shown(file));
    return;
  }
  const QStringList command = TextEditorCommand(
      qEnvironmentVariable("VISUAL"), QStandardPaths::findExecutable(QStringLiteral("xdg-open")),
      qEnvironmentVariable("EDITOR"), ::isatty(STDIN_FILENO) == 1, file);
  int error = 0;
  const pid_t pid =
      command.isEmpty() ? -1 : plat::SpawnProcess(command.front(), command.mid(1), {}, &error);
  if (pid < 0) {
    OpenerEnded(-1, file);
    return;
  }
  // The opener's exit tells whether anything will show the file (xdg-open
  // ends with 3 or 4 when no program is configured).
  std::thread([pid, file, guard = QPointer<TFrmReName>(this)] {
    const int status = plat::WaitProcess(pid);
    QMetaObject::invokeMethod(
        qApp,
        [guard, status, file] {
          if (guard)
            guard->OpenerEnded(status, file);
        },
        Qt::QueuedConnection);
  }).detach();
}

void TFrmReName::OpenerEnded(int status, const QString &file) {
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return;
  ShowInfo(QStringLiteral("无法打开命名文件"));
  QMessageBox::warning(this, kTitle,
                       QStringLiteral("没有能打开命名文件的程序。\n请用文本编辑器打开：\n") +
                           Shown(file));
}

void TFrmReName::btnPreviewClick() {
  const QStringList sources = m_srcModel->Names();
  const QStringList targets = m_destModel->Names();
  if (!CheckLists(sources, targets))
    return;
  auto plan = std::make_shared<TRenamePlan>();
  RunInBackground(
      QStringLiteral("正在准备预览"),
      [plan, sources, targets, folder = m_folder] {
        *plan = TRenamePlan::ForRenameAll(folder, sources, targets);
      },
      [this, plan] {
        TFrmPreview preview(*plan, this);
        if (preview.exec() == QDialog::Accepted)
          btnReNameClick();
      });
}

void TFrmReName::btnUndoClick() {
  auto journal = std::make_shared<TRenameJournal>();
  auto loaded = std::make_shared<bool>(false);
  const QString file = JournalFilePath(m_appFolder);
  RunInBackground(
      QStringLiteral("正在读取撤销记录"),
      [journal, loaded, file] {
        *loaded = TRenameJournal::Load(file, *journal) && !journal->moves.isEmpty();
      },
      [this, journal, loaded, file] {
        if (!*loaded) {
          ShowInfo(QStringLiteral("没有可撤销的操作"));
          return;
        }
        const QString command =
            journal->kind == u"killsuffix" ? QStringLiteral("去除后缀") : QStringLiteral("重命名");
        if (QMessageBox::question(this, QStringLiteral("确认"),
                                  QStringLiteral("确定要撤销上次的“%1”吗？\n文件夹：%2\n文件数：%3")
                                      .arg(command, Shown(journal->folder))
                                      .arg(journal->moves.size()),
                                  QMessageBox::Ok | QMessageBox::Cancel,
                                  QMessageBox::Ok) == QMessageBox::Cancel)
          return;
        auto plan = std::make_shared<TRenamePlan>();
        RunInBackground(
            QStringLiteral("正在撤销"),
            [this, plan, file] {
              UndoLast(file, *plan, [this](int i, const QString &from) {
                const QMutexLocker lock(&m_progress.mutex);
                m_progress.name = from;
                m_progress.done = i + 1;
              });
            },
            [this, plan] {
              const QString info =
                  QStringLiteral("完成撤销：") + plan->CountsText(QStringLiteral("恢复"));
              ReadFolder([this, info] { ShowInfo(info); });
            });
        m_progress.total = int(journal->moves.size());
      });
}

void TFrmReName::RunInBackground(const QString &label, std::function<void()> work,
                                 std::function<void()> done) {
  // Only one job at a time; the controls are off while one runs, so a second
  // comes only from code (the editor closing): it waits its turn.
  if (m_worker)
    m_worker->wait();
  m_workLabel = label;
  m_progress.done = 0;
  m_progress.total = 0;
  {
    const QMutexLocker lock(&m_progress.mutex);
    m_progress.name.clear();
  }
  if (!m_progressShown)
    m_infoBeforeWork = pnlInfo->text();
  m_workClock.start();
  m_progressTimer.start();
  QThread *thread = QThread::create(std::move(work));
  m_worker = thread;
  thread->setParent(this);
  connect(thread, &QThread::finished, this, [this, thread, done = std::move(done)] {
    thread->deleteLater();
    if (m_worker == thread)
      m_worker = nullptr;
    UpdateButtons();
    done();
    // Nothing more to wait for: the progress text gives way again.
    if (!IsBusy() && m_progressShown) {
      m_progressShown = false;
      m_progressTimer.stop();
      if (pnlInfo->text().startsWith(u"正在"))
        ShowInfo(m_infoBeforeWork);
    }
  });
  UpdateButtons();
  thread->start();
}

void TFrmReName::ShowProgress() {
  if (!IsBusy()) {
    m_progressTimer.stop();
    return;
  }
  if (m_workClock.elapsed() < kProgressDelayMs)
    return;
  m_progressShown = true;
  QString text;
  if (m_worker) {
    const QMutexLocker lock(&m_progress.mutex);
    text = m_progress.name.isEmpty() ? m_workLabel + QStringLiteral("…")
                                     : QStringLiteral("正在更名：%1（%2/%3）")
                                           .arg(Shown(FileNameOf(m_progress.name)))
                                           .arg(m_progress.done.load())
                                           .arg(m_progress.total.load());
  } else {
    const TNameListModel *m = m_srcModel->IsFilling()    ? m_srcModel
                              : m_destModel->IsFilling() ? m_destModel
                                                         : m_fileModel;
    text = QStringLiteral("正在填充列表：%1/%2").arg(m->rowCount()).arg(m->Names().size());
  }
  ShowInfo(text);
}

void TFrmReName::ShowInfo(const QString &text) {
  pnlInfo->setText(text);
}

void TFrmReName::UpdateButtons() {
  // Nothing may start while a job or a fill runs; the commands that act on a
  // folder wait until one is chosen.
  const bool idle = !IsBusy();
  for (QWidget *w : findChildren<QWidget *>())
    if (w != pnlInfo && !w->isWindow() && w->parentWidget() == this)
      w->setEnabled(idle);
  const bool folder = idle && !m_folder.isEmpty();
  for (QPushButton *b : {btnReName, btnKillSuffix, btnPreview, btnSaveList, btnMoveUp, btnMoveDown,
                         btnDelList, btnShowProp})
    b->setEnabled(folder);
  // The journal is only ever kept with renames in it.
  btnUndo->setEnabled(idle && EntryExists(JournalFilePath(m_appFolder)));
}
