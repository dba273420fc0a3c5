/*
 * Shows the playlist beside the player and turns clicks, menus, drops and dialogs into calls on
 * the session, which holds the list and does the work. The constructor only builds the form: Bind
 * must run once before any command, because the handlers use the session and actions it stores.
 * Changes come back as session signals that select rows, open or close the panel, tick the play
 * mode and disable commands while a list loads. Several paths share two helpers,
 * SizePanelPlayListResize for the column widths and PopupMenuPL2Popup for the commands that need a
 * selected row.
 */
#include "TPlayListPanel.h"
#include "ui_TPlayListPanel.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <tuple>

#include "MediaTypes.h"
#include "PlatNames.h"
#include "PlayListFormats.h"
#include "PlayModes.h"
#include "TPlayerSession.h"
#include "UFile.h"
#include "UPublic.h"
#include "UPublicUi.h"

TPlayListPanel::TPlayListPanel(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TPlayListPanel>()) {
  ui->setupUi(this);
}

// Defined where Ui::TPlayListPanel is a complete type, which deleting it through the unique_ptr
// requires.
TPlayListPanel::~TPlayListPanel() = default;

// Returns an empty list when the user cancels. The session hears of the first chosen file only
// after a real choice, so cancelling leaves its dialog folder alone.
QStringList TPlayListPanel::ChooseMediaFiles(QWidget *parent, TPlayerSession &session) {
  TNameFileDialog dlg(parent, {}, session.DialogFolder(),
                      MediaFileFilter().join(QStringLiteral(";;")));
  dlg.setFileMode(QFileDialog::ExistingFiles);
  if (dlg.exec() != QDialog::Accepted || dlg.ChosenNames().isEmpty())
    return {};
  session.DialogConfirmed(dlg.ChosenNames().constFirst());
  return dlg.ChosenNames();
}

QString TPlayListPanel::ListDialogFolder() const {
  // The default playlist's folder before any other is known.
  const QString folder = m_session->DialogFolder();
  return folder.isEmpty() ? m_session->AppFolder() : folder;
}

// Looks only at direct children and gives null for an unknown name. The callers use the result
// unchecked, so each name in this class's tables must match an action.
QAction *TPlayListPanel::Action(const char *name) const {
  return m_actions->findChild<QAction *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void TPlayListPanel::Bind(TPlayerSession &session, const QObject &actions, QMenu &modeMenu) {
  m_session = &session;
  m_actions = &actions;
  // The model comes first: it brings the columns, of which the path is hidden next, and it gives
  // the view a new selection model, to which selectionChanged is connected further down.
  ui->lvPL->setModel(&session.PlayList());
  ui->lvPL->setColumnHidden(TPlayList::ColPath, true);
  const std::pair<const char *, void (TPlayListPanel::*)()> commands[] = {
      {"actPlayPL", &TPlayListPanel::actPlayPLExecute},
      {"actPLPlayFile", &TPlayListPanel::actPLPlayFileExecute},
      {"actPLDelFile", &TPlayListPanel::actPLDelFileExecute},
      {"actPLClear", &TPlayListPanel::actPLClearExecute},
      {"actPLOpenDir", &TPlayListPanel::actPLOpenDirExecute},
      {"actPLSave", &TPlayListPanel::actPLSaveExecute},
      {"actPLLoad", &TPlayListPanel::actPLLoadExecute},
      {"actPLPrev", &TPlayListPanel::actPLPrevExecute},
      {"actPLNext", &TPlayListPanel::actPLNextExecute}};
  for (auto [name, handler] : commands)
    connect(Action(name), &QAction::triggered, this, handler);
  BuildModeMenus(modeMenu);
  PopupMenuPL2 = new QMenu(this);
  PopupMenuPL2->setObjectName(QStringLiteral("PopupMenuPL2"));
  // These are the shared actions and not copies, so enabling or disabling one here shows wherever
  // else it appears.
  for (const char *name :
       {"actPLPlayFile", "actPLDelFile", "actPLSave", "actPLLoad", "actPLOpenDir", "actPLClear"})
    PopupMenuPL2->addAction(Action(name));
  connect(ui->tbPlControlAdd, &QToolButton::clicked, this, &TPlayListPanel::tbPlControlAddClick);
  connect(ui->tbPlControlDel, &QToolButton::clicked, this, &TPlayListPanel::actPLDelFileExecute);
  connect(ui->tbPlControlRef, &QToolButton::clicked, ui->tbPlControlRef, &QToolButton::showMenu);
  connect(ui->tbPlControlRef, &QWidget::customContextMenuRequested, ui->tbPlControlRef,
          &QToolButton::showMenu);
  connect(ui->lvPL, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    PopupMenuPL2Popup();
    PopupMenuPL2->popup(ui->lvPL->viewport()->mapToGlobal(pos));
  });
  // Refreshed on each selection change too, not just before the menu opens, because the same
  // actions can be reached from other places.
  connect(ui->lvPL->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TPlayListPanel::PopupMenuPL2Popup);
  connect(ui->lvPL, &QAbstractItemView::doubleClicked, this, &TPlayListPanel::lvPLDoubleClick);
  connect(ui->lvPL, &TPlayListView::RowDropped, this, &TPlayListPanel::lvPLDragDrop);
  connect(ui->lvPL, &TPlayListView::FilesDropped, m_session, &TPlayerSession::OpenFiles);
  BindSession();
  // The scroll bar coming or going re-fits the columns; the size bar's hot
  // spot collapses or restores the panel.
  ui->lvPL->viewport()->installEventFilter(this);
  // Null when the panel does not sit in a splitter; the size and handle code is then skipped.
  m_splitter = qobject_cast<QSplitter *>(parentWidget());
  if (m_splitter) {
    // The sizes are for the pane before the panel and the panel itself, so it must be the
    // splitter's second widget. A list width of 200 gives 440 and 200, which the splitter scales
    // to its real width.
    m_splitter->setSizes({640 - m_playListWidth, m_playListWidth});
    // A splitter's handle of a given index lies before the widget of that index, so this is the
    // bar between the player and the panel.
    m_splitter->handle(m_splitter->indexOf(this))->installEventFilter(this);
  }
  SizePanelPlayListResize();
  PopupMenuPL2Popup();
}

void TPlayListPanel::BuildModeMenus(QMenu &modeMenu) {
  // The play modes, in the main menu and in the drop-down of "模式".
  PopupMenuPlayMode = new QMenu(this);
  PopupMenuPlayMode->setObjectName(QStringLiteral("PopupMenuPlayMode"));
  m_modeGroupMain = new QActionGroup(this);
  m_modeGroupPopup = new QActionGroup(this);
  // The mode constants must be consecutive, as the loop counts through them. Each mode gets one
  // action per menu, and its number serves as the Tag property and as the end of the object name.
  for (int mode = pmSequential; mode <= pmRepeatAll; ++mode) {
    for (auto [menu, group, prefix] :
         {std::tuple{&modeMenu, m_modeGroupMain, "mnuPlayMode"},
          std::tuple{PopupMenuPlayMode, m_modeGroupPopup, "PopupMenuPlayMode"}}) {
      QAction *a = menu->addAction(PlayModeCaption(mode));
      a->setObjectName(QString::fromLatin1(prefix) + QString::number(mode));
      a->setProperty("Tag", mode);
      a->setCheckable(true);
      // Sequential is ticked until the session reports another mode.
      a->setChecked(mode == pmSequential);
      group->addAction(a);
      connect(a, &QAction::triggered, this, &TPlayListPanel::actPLPlayModeExecute);
    }
  }
  ui->tbPlControlRef->setMenu(PopupMenuPlayMode);
}

void TPlayListPanel::BindSession() {
  TPlayerSession *s = m_session;
  connect(s, &TPlayerSession::EntrySelected, ui->lvPL, &TPlayListView::SelectRow);
  connect(s, &TPlayerSession::PlayListPanelRequested, this, &TPlayListPanel::ShowPlayList);
  connect(s, &TPlayerSession::ListLoadingChanged, this, &TPlayListPanel::SetPlayListCommands);
  // Both menus are ticked from here, whichever one was used. setChecked does not emit triggered,
  // so this does not set the mode again.
  connect(s, &TPlayerSession::PlayModeChanged, this, [this](int mode) {
    for (QActionGroup *g : {m_modeGroupMain, m_modeGroupPopup})
      for (QAction *a : g->actions())
        a->setChecked(a->property("Tag").toInt() == mode);
  });
}

// ---------------------------------------------------------------- the panel

bool TPlayListPanel::PlayListOpen() const {
  // Tells whether the panel itself is hidden. isVisible() would also be false while a window
  // around it is hidden, and the panel would then seem closed.
  return !isHidden();
}

void TPlayListPanel::ShowPlayList(bool open) {
  if (open == PlayListOpen())
    return;
  // The width is saved before hiding so that reopening can restore it. The floor of 100 brings a
  // panel dragged down to 60 back at 100.
  if (!open)
    m_playListWidth = std::max(100, width());
  setVisible(open);
  if (open && m_splitter) {
    // The total leaves the other pane at least 100: a splitter 250 wide and a list of 200 give a
    // total of 300, hence 100 and 200, scaled to fit.
    const int total = std::max(m_splitter->width(), m_playListWidth + 100);
    m_splitter->setSizes({total - m_playListWidth, m_playListWidth});
  }
}

void TPlayListPanel::actPlayPLExecute() {
  ShowPlayList(!PlayListOpen());
}

void TPlayListPanel::SizePanelPlayListResize() {
  // The columns share the room the rows really have: the viewport, which
  // narrows when the vertical scroll bar shows. The time keeps its width.
  TPlayListView *lv = ui->lvPL;
  const int width = lv->viewport()->width();
  const int time = lv->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12;
  // The mark is set before its width is read back for the name column. In a viewport of 200 with a
  // mark of 15 and a time of 62, the name gets 123; in a very narrow panel it keeps 20.
  lv->setColumnWidth(TPlayList::ColMark, 15);
  lv->setColumnWidth(TPlayList::ColDuration, time);
  // The header may hold the mark wider than asked (its minimum section size).
  lv->setColumnWidth(TPlayList::ColName,
                     std::max(20, width - lv->columnWidth(TPlayList::ColMark) - time));
}

void TPlayListPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  SizePanelPlayListResize();
}

bool TPlayListPanel::eventFilter(QObject *watched, QEvent *event) {
  // The event is not consumed, because the view still needs it for its own layout.
  if (watched == ui->lvPL->viewport() && event->type() == QEvent::Resize)
    SizePanelPlayListResize();
  // The handle is looked up on each event, so the test follows the panel's present index in the
  // splitter. The double click is consumed.
  if (m_splitter && watched == m_splitter->handle(m_splitter->indexOf(this)) &&
      event->type() == QEvent::MouseButtonDblClick) {
    actPlayPLExecute();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TPlayListPanel::SetPlayListCommands(bool loading) {
  for (const char *name : {"actPLSave", "actPLLoad", "actPLClear", "actPLPrev", "actPLNext"})
    Action(name)->setEnabled(!loading);
  ui->tbPlControlAdd->setEnabled(!loading);
  ui->tbPlControlDel->setEnabled(!loading);
  // Play, delete and open folder depend on the selection as well as on loading, so they are worked
  // out there and not switched with the others.
  PopupMenuPL2Popup();
}

void TPlayListPanel::PopupMenuPL2Popup() {
  // A negative row means that nothing is selected.
  const bool selected = ui->lvPL->SelectedRow() >= 0 && !m_session->ListLoading();
  for (const char *name : {"actPLPlayFile", "actPLDelFile", "actPLOpenDir"})
    Action(name)->setEnabled(selected);
}

// ---------------------------------------------------------------- the commands

void TPlayListPanel::actPLPlayFileExecute() {
  m_session->PlayEntry(ui->lvPL->SelectedRow());
}

void TPlayListPanel::lvPLDoubleClick() {
  actPLPlayFileExecute();
}

// Also the slot of the delete button, which is disabled only while a list loads, so the row passed
// can be negative.
void TPlayListPanel::actPLDelFileExecute() {
  m_session->DeleteEntry(ui->lvPL->SelectedRow());
}

void TPlayListPanel::actPLClearExecute() {
  m_session->ClearList();
}

void TPlayListPanel::actPLOpenDirExecute() {
  // Checked here because the path is read from the list directly, which needs a real row.
  const int selected = ui->lvPL->SelectedRow();
  if (selected >= 0)
    ShellOpen(FolderOf(m_session->PlayList().At(selected).Path), true);
}

void TPlayListPanel::actPLSaveExecute() {
  TNameFileDialog dlg(this, QStringLiteral("选择播放列表保存位置："), ListDialogFolder());
  dlg.setNameFilters(PlayListFilters(false));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // Matches the dialog until the user picks another format.
  dlg.setDefaultSuffix(QStringLiteral("xml"));
  // A name typed without extension gets the one of the chosen format.
  connect(&dlg, &QFileDialog::filterSelected, &dlg,
          [&dlg](const QString &filter) { dlg.setDefaultSuffix(DefaultSuffixOfFilter(filter)); });
  if (dlg.exec() != QDialog::Accepted || dlg.ChosenNames().isEmpty())
    return;
  const QString file = dlg.ChosenNames().constFirst();
  // Told before saving, so the session learns of the chosen file even when the save fails.
  m_session->DialogConfirmed(file);
  // A full disk or a folder that takes no files: the old file stays, and the user is told.
  if (!m_session->SavePlayList(file))
    QMessageBox::warning(this, QStringLiteral("Vidora"),
                         QStringLiteral("无法保存播放列表：") +
                             plat::NameForDisplay(QStringView(file)));
}

void TPlayListPanel::actPLLoadExecute() {
  TNameFileDialog dlg(this, QStringLiteral("选择播放列表所在位置："), ListDialogFolder());
  dlg.setNameFilters(PlayListFilters(true));
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QStringLiteral("xml"));
  if (dlg.exec() != QDialog::Accepted || dlg.ChosenNames().isEmpty())
    return;
  m_session->DialogConfirmed(dlg.ChosenNames().constFirst());
  m_session->LoadPlayList(dlg.ChosenNames().constFirst());
}

// After a cancelled dialog the session is given an empty list.
void TPlayListPanel::tbPlControlAddClick() {
  m_session->AddFiles(ChooseMediaFiles(this, *m_session), TPlayList::AddOnly);
}

// Previous and next do not depend on a selection, so the session may be given a negative row.
void TPlayListPanel::actPLPrevExecute() {
  m_session->Previous(ui->lvPL->SelectedRow());
}

void TPlayListPanel::actPLNextExecute() {
  m_session->Next(ui->lvPL->SelectedRow());
}

// The sender is the clicked action of either menu, and its Tag is the mode. Called without a
// sending action, this does nothing.
void TPlayListPanel::actPLPlayModeExecute() {
  if (auto *item = qobject_cast<QAction *>(sender()))
    m_session->SetPlayMode(item->property("Tag").toInt());
}

// As with deleting and clearing, the session changes the list; this class does not edit the model
// itself.
void TPlayListPanel::lvPLDragDrop(int from, int target) {
  m_session->MoveEntry(from, target);
}
