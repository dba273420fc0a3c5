/*
 * Turns drags into two signals and leaves the model untouched. Drags from the view itself end in
 * RowDropped with source and target row; drags from elsewhere end in FilesDropped with the names
 * from DroppedNames.
 */
#include "TPlayListView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

#include "PlatNames.h"

// Gives an empty list for null data or data without URLs.
QStringList DroppedNames(const QMimeData *mime) {
  QStringList names;
  if (!mime || !mime->hasUrls())
    return names;
  for (const QUrl &url : mime->urls())
    names << plat::NameFromUrl(url);
  return names;
}

TPlayListView::TPlayListView(QWidget *parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true); // large lists stay fast
  setSelectionBehavior(SelectRows);
  setSelectionMode(SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  header()->hide();
  header()->setStretchLastSection(false);
}

int TPlayListView::SelectedRow() const {
  const QModelIndex i = currentIndex();
  // With no current index the row is -1, which is never selected, so the result is -1 as well.
  return selectionModel() && selectionModel()->isRowSelected(i.row(), {}) ? i.row() : -1;
}

void TPlayListView::SelectRow(int row) {
  // An invalid row, such as -1, clears the selection.
  if (!model() || row < 0 || row >= model()->rowCount()) {
    clearSelection();
    return;
  }
  // Uses column 1, so the model needs at least two columns.
  const QModelIndex i = model()->index(row, 1);
  setCurrentIndex(i);
  selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(i);
}

void TPlayListView::dragEnterEvent(QDragEnterEvent *event) {
  if (event->source() == this || event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TPlayListView::dragMoveEvent(QDragMoveEvent *event) {
  // Outside drags are accepted anywhere, even below the last row.
  if (event->source() != this) {
    event->acceptProposedAction();
    return;
  }
  // A row is dropped only onto a row; the view's auto-scroll brings rows
  // beyond the edges into view.
  QTreeView::dragMoveEvent(event);
  if (indexAt(event->position().toPoint()).isValid())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TPlayListView::dropEvent(QDropEvent *event) {
  if (event->source() != this) {
    const QStringList names = DroppedNames(event->mimeData());
    event->acceptProposedAction();
    if (!names.isEmpty())
      emit FilesDropped(names);
    return;
  }
  const QModelIndex target = indexAt(event->position().toPoint());
  // The moved row is the selected one; the drag data is not read.
  const int from = SelectedRow();
  // The model moves the row itself; Qt's own move would remove the source.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  // A drop on empty space emits nothing.
  if (target.isValid() && from >= 0)
    emit RowDropped(from, target.row());
}
