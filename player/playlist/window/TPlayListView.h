// The playlist view lvPL: rows are reordered by dragging inside the view;
// files dropped from outside are reported in drop order.
#pragma once

#include <QStringList>
#include <QTreeView>

class TPlayListView final : public QTreeView {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlayListView)

public:
  explicit TPlayListView(QWidget *parent = nullptr);

  // The selected row, or -1.
  int SelectedRow() const;
  void SelectRow(int row);

signals:
  // A row was dropped on the row target.
  void RowDropped(int from, int target);
  // Files or URLs dropped from outside, in drop order.
  void FilesDropped(const QStringList &names);

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
};

// The names of a drop (text/uri-list) in order: local files as paths, other
// addresses whole.
class QMimeData;
QStringList DroppedNames(const QMimeData *mime);
