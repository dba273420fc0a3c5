#include "TFrmReName.h"

#include "ReNameWidgets.h"
#include "TFrmEditFileName.h"
#include "TFrmPreview.h"
#include "TRenamePlan.h"
#include "UFile.h"
#include "UReName.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

namespace {

const QString kTitle = QStringLiteral("批量重命名");

// Repaint the status line at most this often while renaming: painting every
// name would cost more than the renames themselves.
constexpr int kRepaintMs = 50;

QLabel *MakeCount(QWidget *parent, const char *name) {
  auto *l = new QLabel(QStringLiteral("0"), parent);
  l->setObjectName(QLatin1String(name));
  l->setStyleSheet(QStringLiteral("color: red;"));
  return l;
}

QString WithSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

// File systems that hold no user files.
bool IsPseudoFileSystem(const QByteArray &type) {
  static const QList<QByteArray> pseudo{
      "proc",    "sysfs",       "devtmpfs", "devpts",   "cgroup", "cgroup2",   "securityfs",
      "pstore",  "bpf",         "tracefs",  "debugfs",  "mqueue", "hugetlbfs", "configfs",
      "fusectl", "binfmt_misc", "autofs",   "efivarfs", "nsfs",   "rpc_pipefs"};
  return pseudo.contains(type);
}

} // namespace

TFrmReName::TFrmReName(const QString &appFolder, const QString &startFolder, QWidget *parent)
    : QWidget(parent), appFolder_(appFolder), startFolder_(startFolder) {
  setObjectName(QStringLiteral("FrmReName"));
  setWindowTitle(kTitle);
  // Fixed single border with system menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  BuildControls();
  setFixedSize(822, 385);
  CenterOnScreen(this);

  FrmEditFileName = new TFrmEditFileName(appFolder_, this);
  FrmEditFileName->SetOnClosed([this] { btnLoadNameClick(); });

  connect(cmbDrv, &QComboBox::currentIndexChanged, this, &TFrmReName::cmbDrvChange);
  connect(cmbDir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (!current.isValid())
              return;
            folder_ = WithSlash(dirModel_->filePath(current));
            cmbDirChange();
          });
  // The model reads folders in the background: show the chosen folder once
  // its parents are there.
  connect(dirModel_, &QFileSystemModel::directoryLoaded, this, [this](const QString &path) {
    if (folder_.startsWith(WithSlash(path)))
      RevealDir();
  });
  connect(lstSrc, &QListWidget::currentRowChanged, this, &TFrmReName::lstSrcClick);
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
  UpdateUndo();
}

void TFrmReName::BuildControls() {
  auto *src = new QGroupBox(QStringLiteral("源"), this);
  cmbDrv = new QComboBox(src);
  cmbDrv->setObjectName(QStringLiteral("cmbDrv"));
  FillDrives();

  dirModel_ = new QFileSystemModel(this);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  cmbDir = new QTreeView(src);
  cmbDir->setObjectName(QStringLiteral("cmbDir"));
  cmbDir->setModel(dirModel_);
  for (int c = 1; c < dirModel_->columnCount(); ++c)
    cmbDir->hideColumn(c);
  cmbDir->header()->hide();

  lstFile = new QListWidget(src);
  lstFile->setObjectName(QStringLiteral("lstFile"));
  lstFile->hide();
  lstSrc = new QListWidget(src);
  lstSrc->setObjectName(QStringLiteral("lstSrc"));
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
  srcTop->addLayout(folderColumn, 2);
  srcTop->addLayout(listColumn, 3);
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
  lstDest = new QListWidget(dest);
  lstDest->setObjectName(QStringLiteral("lstDest"));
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
    if (QFileInfo(root).isDir() && !roots.contains(WithSlash(root)))
      roots.append(WithSlash(root));
  }
  roots.sort();
  cmbDrv->addItems(roots);
}

void TFrmReName::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TFrmReName::FormShow() {
  QString start = startFolder_;
  if (!start.isEmpty() && !QFileInfo(start).isDir()) {
    ShowInfo(QStringLiteral("文件夹不存在：") + start);
    start.clear();
  }
  OpenFolder(start.isEmpty() ? QDir::currentPath() : start);
}

void TFrmReName::OpenFolder(const QString &folder) {
  const QString path = WithSlash(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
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
  const QString drive = cmbDrv->currentText();
  dirModel_->setRootPath(drive);
  cmbDir->setRootIndex(dirModel_->index(drive));
  SelectDir(path);
}

void TFrmReName::cmbDrvChange() {
  const QString drive = cmbDrv->currentText();
  dirModel_->setRootPath(drive);
  cmbDir->setRootIndex(dirModel_->index(drive));
  SelectDir(drive);
}

void TFrmReName::SelectDir(const QString &folder) {
  folder_ = WithSlash(folder);
  RevealDir();
  cmbDirChange();
}

void TFrmReName::RevealDir() {
  const QModelIndex index = dirModel_->index(folder_.size() > 1 ? folder_.chopped(1) : folder_);
  {
    const QSignalBlocker block(cmbDir->selectionModel());
    cmbDir->setCurrentIndex(index);
  }
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
    cmbDir->expand(up);
  cmbDir->scrollTo(index);
}

void TFrmReName::cmbDirChange() {
  ReadFolder();
}

void TFrmReName::ReadFolder() {
  QStringList names = ListFiles(folder_, QStringLiteral("*.*"));
  for (QString &path : names)
    path = FileNameOf(path);
  lstFile->clear();
  lstFile->addItems(names);
  lstFileChange();
}

void TFrmReName::lstFileChange() {
  lstSrc->clear();
  lstSrc->addItems(Entries(lstFile));
  lblSrcFileNum->setText(QString::number(lstSrc->count()));
}

void TFrmReName::lstSrcClick() {
  // No entry at that position: nothing is selected, as the pairing shows.
  const int row = lstSrc->currentRow();
  lstDest->setCurrentRow(row < lstDest->count() ? row : -1);
}

void TFrmReName::btnMoveUpClick() {
  const int i = lstSrc->currentRow();
  if (i <= 0)
    return;
  lstSrc->insertItem(i - 1, lstSrc->takeItem(i));
  lstSrc->setCurrentRow(i - 1);
}

void TFrmReName::btnMoveDownClick() {
  const int i = lstSrc->currentRow();
  if (i < 0 || i >= lstSrc->count() - 1)
    return;
  lstSrc->insertItem(i + 1, lstSrc->takeItem(i));
  lstSrc->setCurrentRow(i + 1);
}

void TFrmReName::btnDelListClick() {
  const int i = lstSrc->currentRow();
  if (i < 0)
    return;
  const QString name = lstSrc->item(i)->text();
  if (QMessageBox::question(
          this, QStringLiteral("确认"),
          QStringLiteral("您确定要将文件【") + name + QStringLiteral("】从列表中删除吗？"),
          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Cancel)
    return;
  delete lstSrc->takeItem(i);
  lblSrcFileNum->setText(QString::number(lstSrc->count()));
  if (i < lstSrc->count())
    lstSrc->setCurrentRow(i);
}

void TFrmReName::btnSaveListClick() {
  const QString file = NameFilePath(appFolder_);
  if (!SaveNameFile(file, OldNameLines(Entries(lstSrc)))) {
    ShowInfo(QStringLiteral("保存旧名失败"));
    QMessageBox::critical(this, kTitle, QStringLiteral("无法保存命名文件：") + file);
    return;
  }
  ShowInfo(QStringLiteral("待命名的文件列表已保存"));
}

void TFrmReName::btnShowPropClick() {
  const int i = lstSrc->currentRow();
  if (i < 0)
    return;
  if (!ShowFileProperties(folder_ + lstSrc->item(i)->text()))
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
  const QStringList sources = Entries(lstSrc);
  const QStringList targets = Entries(lstDest);
  if (!CheckLists(sources, targets))
    return;
  TRenamePlan plan;
  SetBusy(true);
  try {
    RenameAll(folder_, sources, targets, plan, JournalFilePath(appFolder_),
              [this](int, const QString &from) { ShowProgress(from); });
  } catch (const std::exception &e) {
    SetBusy(false);
    ReadFolder();
    ShowInfo(QStringLiteral("重命名异常：") + QString::fromLocal8Bit(e.what()));
    UpdateUndo();
    return;
  }
  SetBusy(false);
  ReadFolder();
  ShowInfo(
      QStringLiteral("完成重命名：更名 %1 个，拒绝 %2 个").arg(plan.Renamed()).arg(plan.Refused()));
  UpdateUndo();
}

void TFrmReName::btnKillSuffixClick() {
  const QStringList sources = Entries(lstSrc);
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
  TRenamePlan plan = TRenamePlan::ForKillSuffix(folder_, sources, ext);
  SetBusy(true);
  RunJournaled(plan, JournalFilePath(appFolder_), QStringLiteral("killsuffix"),
               [this](int, const QString &from) { ShowProgress(from); });
  SetBusy(false);
  ReadFolder();
  QString info = QStringLiteral("符合条件的文件后缀已被去掉！");
  if (plan.Refused() > 0)
    info += QStringLiteral("（去掉 %1 个，拒绝 %2 个）").arg(plan.Renamed()).arg(plan.Refused());
  ShowInfo(info);
  UpdateUndo();
}

void TFrmReName::btnLoadNameClick() {
  lstDest->clear();
  QStringList lines;
  if (ReadNameFile(NameFilePath(appFolder_), lines))
    lstDest->addItems(lines);
  lblDestFileNum->setText(QString::number(lstDest->count()));
}

void TFrmReName::btnEditNameClick() {
  FrmEditFileName->exec();
}

void TFrmReName::btnOpenNameListClick() {
  const QString file = NameFilePath(appFolder_);
  // A first-time user has no name file yet; give the editor an empty one.
  if (!EntryExists(file) && !SaveNameFile(file, {})) {
    ShowInfo(QStringLiteral("无法创建命名文件：") + file);
    return;
  }
  const QStringList command = TextEditorCommand(
      qEnvironmentVariable("VISUAL"), QStandardPaths::findExecutable(QStringLiteral("xdg-open")),
      qEnvironmentVariable("EDITOR"), file);
  if (command.isEmpty() || !QProcess::startDetached(command.front(), command.mid(1)))
    ShowInfo(QStringLiteral("无法启动文本编辑器"));
}

void TFrmReName::btnPreviewClick() {
  const QStringList sources = Entries(lstSrc);
  const QStringList targets = Entries(lstDest);
  if (!CheckLists(sources, targets))
    return;
  TFrmPreview preview(TRenamePlan::ForRenameAll(folder_, sources, targets), this);
  if (preview.exec() == QDialog::Accepted)
    btnReNameClick();
}

void TFrmReName::btnUndoClick() {
  TRenameJournal journal;
  const QString file = JournalFilePath(appFolder_);
  if (!TRenameJournal::Load(file, journal) || journal.moves.isEmpty()) {
    ShowInfo(QStringLiteral("没有可撤销的操作"));
    UpdateUndo();
    return;
  }
  const QString command =
      journal.kind == u"killsuffix" ? QStringLiteral("去除后缀") : QStringLiteral("重命名");
  if (QMessageBox::question(this, QStringLiteral("确认"),
                            QStringLiteral("确定要撤销上次的“%1”吗？\n文件夹：%2\n文件数：%3")
                                .arg(command, journal.folder)
                                .arg(journal.moves.size()),
                            QMessageBox::Ok | QMessageBox::Cancel,
                            QMessageBox::Ok) == QMessageBox::Cancel)
    return;
  TRenamePlan plan;
  SetBusy(true);
  UndoLast(file, plan, [this](int, const QString &from) { ShowProgress(from); });
  SetBusy(false);
  ReadFolder();
  ShowInfo(
      QStringLiteral("完成撤销：恢复 %1 个，拒绝 %2 个").arg(plan.Renamed()).arg(plan.Refused()));
  UpdateUndo();
}

void TFrmReName::ShowInfo(const QString &text) {
  pnlInfo->setText(text);
}

void TFrmReName::ShowProgress(const QString &name) {
  if (repaint_.isValid() && repaint_.elapsed() < kRepaintMs)
    return;
  repaint_.start();
  ShowInfo(QStringLiteral("正在更名：") + FileNameOf(name));
  QCoreApplication::processEvents();
}

void TFrmReName::SetBusy(bool busy) {
  // Events are processed while renaming; no command may start in between.
  for (QWidget *w : findChildren<QWidget *>())
    if (w != pnlInfo && !w->isWindow() && w->parentWidget() == this)
      w->setEnabled(!busy);
  repaint_.invalidate();
}

void TFrmReName::UpdateUndo() {
  TRenameJournal journal;
  btnUndo->setEnabled(TRenameJournal::Load(JournalFilePath(appFolder_), journal) &&
                      !journal.moves.isEmpty());
}

QStringList TFrmReName::Entries(QListWidget *list) const {
  QStringList names;
  names.reserve(list->count());
  for (int i = 0; i < list->count(); ++i)
    names.append(list->item(i)->text());
  return names;
}
