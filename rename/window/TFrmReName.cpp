/*
 * Lets the user pick a folder, order its files in a source list, pair them by position with a list
 * of new names, and rename them. The window holds the controls and asks the questions, while
 * TReNameSession owns the lists and does the work. Commands go to the session as calls, and
 * results come back as signals wired up in ConnectSession. Choosing a folder runs from SetFolder
 * through ReadFolder and FilesListed to the copy into the source list. UpdateButtons follows the
 * session's busy state and decides which controls can be used.
 */
#include "TFrmReName.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "ReNameWidgets.h"
#include "TFolderTreeModel.h"
#include "TFrmEditFileName.h"
#include "TFrmPreview.h"
#include "TNameListModel.h"
#include "TReNameSession.h"
#include "UFile.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("批量重命名");

QLabel *MakeCount(QWidget *parent, const char *name) {
  auto *l = new QLabel(QStringLiteral("0"), parent);
  l->setObjectName(QLatin1String(name));
  l->setStyleSheet(QStringLiteral("color: red;"));
  return l;
}

// For text the user reads only. Calls that act on a file take the raw name, since the displayed
// form need not be the same string.
QString Shown(const QString &name) {
  return plat::NameForDisplay(QStringView(name));
}

// The view only borrows the model, which comes from the session. Single selection fits the row
// commands, which act on the one current row.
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

// Esc and the close box count as Cancel here, because Cancel is the message box's escape button.
// Enter confirms, as Ok is the default.
bool Confirmed(QWidget *parent, const QString &question) {
  return QMessageBox::question(parent, QStringLiteral("确认"), question,
                               QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) != QMessageBox::Cancel;
}

} // namespace

TFrmReName::TFrmReName(const QString &appFolder, const QString &startFolder, QWidget *parent)
    : QWidget(parent), m_startFolder(startFolder), m_session(new TReNameSession(appFolder, this)) {
  setObjectName(QStringLiteral("FrmReName"));
  setWindowTitle(kTitle);
  // Fixed single border with system menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Needs m_session to exist already, because the list views take their models from it. Everything
  // below in turn needs the controls made here.
  BuildControls();
  setFixedSize(822, 385);
  CenterOnScreen(this);

  // One editor lives as long as this window and is shown again on each use. Its close callback
  // reloads the target list, so edited names appear without pressing the load button.
  FrmEditFileName = new TFrmEditFileName(appFolder, this);
  FrmEditFileName->SetOnClosed([this] { btnLoadNameClick(); });
  ConnectSession();

  // Connected only after the combo box has been filled: adding the first items changes the current
  // index, which would otherwise read a drive before the start folder is known.
  connect(cmbDrv, &QComboBox::currentIndexChanged, this, &TFrmReName::cmbDrvChange);
  // The selection model comes with setModel(), so this connection must follow it, and would be
  // lost if the tree were given another model. An invalid index names no folder, so the session
  // keeps the one it has.
  connect(cmbDir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (!current.isValid())
              return;
            m_session->SetFolder(m_dirModel->PathOf(current));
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
  // Sets the first state by hand, as no session signal has arrived yet.
  UpdateButtons();
}

// The session goes with its parent, after the controls that show its lists.
TFrmReName::~TFrmReName() = default;

// The session reports through these signals rather than through return values, so the slots here
// are where a command's outcome reaches the user. FilesListed continues the folder change begun in
// cmbDirChange.
void TFrmReName::ConnectSession() {
  connect(m_session, &TReNameSession::InfoChanged, pnlInfo, &QLabel::setText);
  connect(m_session, &TReNameSession::BusyChanged, this, &TFrmReName::UpdateButtons);
  connect(m_session, &TReNameSession::FilesListed, this, &TFrmReName::lstFileChange);
  connect(m_session, &TReNameSession::SourcesChanged, this,
          [this](int count) { lblSrcFileNum->setText(QString::number(count)); });
  connect(m_session, &TReNameSession::TargetsChanged, this,
          [this](int count) { lblDestFileNum->setText(QString::number(count)); });
  connect(m_session, &TReNameSession::SaveOldNamesFailed, this, [this](const QString &file) {
    QMessageBox::critical(this, kTitle, QStringLiteral("无法保存命名文件：") + Shown(file));
  });
  connect(m_session, &TReNameSession::OpenerFailed, this, [this](const QString &file) {
    QMessageBox::warning(this, kTitle,
                         QStringLiteral("没有能打开命名文件的程序。\n请用文本编辑器打开：\n") +
                             Shown(file));
  });
  connect(m_session, &TReNameSession::PreviewReady, this, &TFrmReName::PreviewReady);
  connect(m_session, &TReNameSession::UndoReady, this, &TFrmReName::UndoReady);
}

// Builds the source group, the middle column, the target group and the info line, in that order.
// The middle buttons are direct children of the window while the others sit inside the groups, and
// UpdateButtons relies on that difference.
void TFrmReName::BuildControls() {
  auto *src = new QGroupBox(QStringLiteral("源"), this);
  cmbDrv = new QComboBox(src);
  cmbDrv->setObjectName(QStringLiteral("cmbDrv"));
  cmbDrv->addItems(TReNameSession::DriveRoots());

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

  lstFile = MakeList(src, "lstFile", m_session->Files());
  // Holds the folder's own listing and is neither shown nor laid out; the user works on the copy
  // in lstSrc.
  lstFile->hide();
  lstSrc = MakeList(src, "lstSrc", m_session->Sources());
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
  lstDest = MakeList(dest, "lstDest", m_session->Targets());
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
  // The two groups share the width left by the middle column as 60 to 27, as far as their minimum
  // widths allow: 696 spare pixels would give 480 and 216.
  columns->addWidget(src, 60);
  columns->addLayout(middle);
  columns->addWidget(dest, 27);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(pnlInfo);
}

// The start folder is opened on the first show only. A window restored from minimised can get
// another show event, which must not throw away the folder and list in use.
void TFrmReName::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!m_shown) {
    m_shown = true;
    FormShow();
  }
}

void TFrmReName::FormShow() {
  // A non-empty Open is the folder to start in. Otherwise Missing is the name to report and
  // Nearest the folder to show in the tree.
  const TReNameSession::TStart start = TReNameSession::StartFolderFor(m_startFolder);
  if (!start.Open.isEmpty()) {
    OpenFolder(start.Open);
    return;
  }
  // Nothing is listed until a folder is picked in the tree, which shows the
  // nearest folder that is there, nothing selected.
  m_session->ShowInfo(QStringLiteral("文件夹不存在：") + Shown(start.Missing));
  m_session->SetFolder({});
  // SetDriveFor runs first and switches the tree to the right drive, without which the folder
  // could not be found in it.
  RevealDir(SetDriveFor(start.Nearest), false);
}

QString TFrmReName::Folder() const {
  return m_session->Folder();
}

bool TFrmReName::IsBusy() const {
  return m_session->IsBusy();
}

// Points the combo box and the tree at the drive holding the folder, and returns the absolute path
// with a closing slash, so that a path ending in "pics" comes back ending in "pics/". It neither
// selects nor reads the folder; that is left to the caller.
QString TFrmReName::SetDriveFor(const QString &folder) {
  // Lossless: QFileInfo would turn a name that is not UTF-8 into another.
  QString path = plat::AbsoluteName(folder);
  if (!path.endsWith(u'/'))
    path += u'/';
  QStringList drives;
  for (int i = 0; i < cmbDrv->count(); ++i)
    drives << cmbDrv->itemText(i);
  {
    // Without the block, cmbDrvChange would select and read the drive's root before the caller
    // gets to the wanted folder.
    const QSignalBlocker block(cmbDrv);
    cmbDrv->setCurrentIndex(TReNameSession::DriveIndexOf(path, drives));
  }
  // Done by hand because the blocked signal would have done it.
  m_dirModel->SetDrive(cmbDrv->currentText());
  return path;
}

void TFrmReName::OpenFolder(const QString &folder) {
  SelectDir(SetDriveFor(folder));
}

// Reached when the user picks a drive: its root becomes the current folder and is read at once.
void TFrmReName::cmbDrvChange() {
  m_dirModel->SetDrive(cmbDrv->currentText());
  SelectDir(cmbDrv->currentText());
}

// Sets the folder, shows it in the tree and reads it. The read is called explicitly because
// RevealDir silences the selection signal that would start it. A folder the tree cannot find is
// still read, since RevealDir then just returns.
void TFrmReName::SelectDir(const QString &folder) {
  m_session->SetFolder(folder);
  RevealDir(m_session->Folder(), true);
  cmbDirChange();
}

// Opens the branches above the folder and scrolls to it. With select false the current row stays
// as it was, so no folder counts as chosen.
void TFrmReName::RevealDir(const QString &folder, bool select) {
  const QModelIndex index = m_dirModel->IndexOf(folder);
  if (!index.isValid())
    return;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
    cmbDir->expand(up);
  if (select) {
    // Keeps the currentChanged handler from setting the folder and reading it a second time. The
    // view misses the signal too, which is why the scrolling below is done explicitly.
    const QSignalBlocker block(cmbDir->selectionModel());
    cmbDir->setCurrentIndex(index);
  }
  // Item views put off their layout, so it is forced here; the rows just expanded need their
  // positions before scrollTo and visualRect can use them.
  cmbDir->doItemsLayout();
  cmbDir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  // Sideways too: the row's name from its start, its expander just left of it.
  QScrollBar *h = cmbDir->horizontalScrollBar();
  // visualRect is relative to the visible part, so the scroll offset is added to get a position in
  // the whole tree. A row at 20 with the bar at 100 lies at 120, and less the indentation of 12
  // the bar goes to 108.
  const int left = cmbDir->visualRect(index).left() + h->value();
  h->setValue(std::max(0, left - cmbDir->indentation()));
}

void TFrmReName::cmbDirChange() {
  m_session->ReadFolder();
}

// Second half of a folder change: the finished listing becomes the new source list.
void TFrmReName::lstFileChange() {
  m_session->CopyFilesToSources();
}

int TFrmReName::CurrentRow(QListView *list) const {
  const QModelIndex i = list->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// A row outside the list, -1 included, means no selection. The current index and the selection are
// separate in Qt, so both are cleared.
void TFrmReName::SetCurrentRow(QListView *list, int row) {
  if (row < 0 || row >= list->model()->rowCount()) {
    list->setCurrentIndex({});
    list->clearSelection();
    return;
  }
  list->setCurrentIndex(list->model()->index(row, 0));
}

// Source and target belong together by row number, so the target list follows the source's current
// row. Row 7 with only 5 targets selects nothing there.
void TFrmReName::lstSrcClick() {
  // No entry at that position: nothing is selected, as the pairing shows.
  SetCurrentRow(lstDest, CurrentRow(lstSrc));
}

void TFrmReName::btnMoveUpClick() {
  // The result is empty when nothing moved, and the selection then stays put. Otherwise it is the
  // entry's new row.
  if (const auto row = m_session->MoveSourceUp(CurrentRow(lstSrc))) {
    SetCurrentRow(lstSrc, *row);
    // The current row moved with its entry: no change signal to follow.
    lstSrcClick();
  }
}

// Mirrors btnMoveUpClick, including the explicit call that brings the target selection along.
void TFrmReName::btnMoveDownClick() {
  if (const auto row = m_session->MoveSourceDown(CurrentRow(lstSrc))) {
    SetCurrentRow(lstSrc, *row);
    lstSrcClick();
  }
}

void TFrmReName::btnDelListClick() {
  const int i = CurrentRow(lstSrc);
  if (i < 0)
    return;
  const QString name = Shown(m_session->Sources()->NameAt(i));
  if (!Confirmed(this,
                 QStringLiteral("您确定要将文件【") + name + QStringLiteral("】从列表中删除吗？")))
    return;
  // RemoveSource returns the row to select next; SetCurrentRow clears the selection if that row
  // does not exist.
  SetCurrentRow(lstSrc, m_session->RemoveSource(i));
}

void TFrmReName::btnSaveListClick() {
  m_session->SaveOldNames();
}

void TFrmReName::btnShowPropClick() {
  const int i = CurrentRow(lstSrc);
  if (i < 0)
    return;
  // The path is joined without a separator, so Folder() has to end in a slash. The raw name is
  // used, not the one made for display.
  if (!ShowFileProperties(m_session->Folder() + m_session->Sources()->NameAt(i)))
    m_session->ShowInfo(QStringLiteral("无法显示文件属性"));
}

// A rename needs both lists, so the session checks them together. Removing suffixes uses no target
// names and only needs a source list that is not empty. The reason for a refusal is shown here, so
// callers simply stop on false.
bool TFrmReName::ListsReady(bool forRename) {
  const TRenameCheck check = forRename                                 ? m_session->CheckLists()
                             : m_session->Sources()->Names().isEmpty() ? TRenameCheck::EmptySource
                                                                       : TRenameCheck::Ready;
  if (check == TRenameCheck::Ready)
    return true;
  QMessageBox::information(this, kTitle, RenameCheckText(check));
  return false;
}

void TFrmReName::btnReNameClick() {
  if (ListsReady(true))
    m_session->Rename();
}

// Three steps can stop this before any work: an empty source list, a cancelled or empty answer,
// and the final confirmation. The answer is passed on as typed, so "dat" for file.dat arrives
// without a dot and nothing is trimmed here.
void TFrmReName::btnKillSuffixClick() {
  if (!ListsReady(false))
    return;
  bool ok = false;
  const QString answer =
      QInputDialog::getText(this, QStringLiteral("输入文件类型"),
                            QStringLiteral("请输入您想去掉后缀的文件类型(如file.dat输入dat)"),
                            QLineEdit::Normal, QString(), &ok);
  if (!ok || answer.isEmpty())
    return;
  if (Confirmed(this,
                QStringLiteral("您正在进行的操作具有一定的风险，确定去掉指定类型文件的后缀吗？")))
    m_session->KillSuffix(answer);
}

// Also runs each time the name editor closes, through the callback set in the constructor.
void TFrmReName::btnLoadNameClick() {
  m_session->LoadNames();
}

// The result of exec() is ignored: the editor ends with Rejected even after a save, and its
// callback has already reloaded the names.
void TFrmReName::btnEditNameClick() {
  FrmEditFileName->exec();
}

void TFrmReName::btnOpenNameListClick() {
  m_session->OpenNameFile();
}

// Only asks for the plan; the dialog opens in PreviewReady once the session has it.
void TFrmReName::btnPreviewClick() {
  if (ListsReady(true))
    m_session->Preview();
}

// The plan must stay alive while exec() runs, as the dialog is built on a reference to it.
// Accepting goes through btnReNameClick, so the lists are checked again and the rename starts from
// the session's lists, not from this plan.
void TFrmReName::PreviewReady(const TRenamePlan &plan) {
  TFrmPreview preview(plan, this);
  if (preview.exec() == QDialog::Accepted)
    btnReNameClick();
}

// Loads the journal first, so that UndoReady can tell the user what would be undone before
// anything changes.
void TFrmReName::btnUndoClick() {
  m_session->LoadUndo();
}

// Names the command, folder and file count in the question, and passes the same journal to Undo if
// confirmed. A kind other than "killsuffix" is worded as a rename.
void TFrmReName::UndoReady(const TRenameJournal &journal) {
  const QString command =
      journal.kind == u"killsuffix" ? QStringLiteral("去除后缀") : QStringLiteral("重命名");
  if (Confirmed(this, QStringLiteral("确定要撤销上次的“%1”吗？\n文件夹：%2\n文件数：%3")
                          .arg(command, Shown(journal.folder))
                          .arg(journal.moves.size())))
    m_session->Undo(journal);
}

void TFrmReName::UpdateButtons() {
  // Nothing may start while a job or a fill runs; the commands that act on a
  // folder wait until one is chosen.
  const bool idle = !m_session->IsBusy();
  // Only direct children are switched, because a disabled group box disables its contents as well.
  // The info line stays enabled so that its messages remain readable, and dialogs are left out
  // since they are windows of their own.
  for (QWidget *w : findChildren<QWidget *>())
    if (w != pnlInfo && !w->isWindow() && w->parentWidget() == this)
      w->setEnabled(idle);
  // Must follow the loop above, which has just set the middle buttons to the idle state; this
  // overwrites it. CanActOnFolder() and CanUndo() therefore have to cover the busy case
  // themselves. Buttons inside a disabled group stay unusable even when enabled here.
  const bool folder = m_session->CanActOnFolder();
  for (QPushButton *b : {btnReName, btnKillSuffix, btnPreview, btnSaveList, btnMoveUp, btnMoveDown,
                         btnDelList, btnShowProp})
    b->setEnabled(folder);
  btnUndo->setEnabled(m_session->CanUndo());
}
