// A list of file names (lossless texts, see plat::NameFromBytes) for the
// rename window's list views: shown in their readable form, filled in slices
// so a folder of 300,000 files never holds the window thread for long.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QTimer>

class TNameListModel final : public QAbstractListModel {
  Q_OBJECT

public:
  explicit TNameListModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  // Every name, the pending slices included.
  const QStringList &Names() const { return m_names; }
  QString NameAt(int row) const { return m_names.value(row); }
  // Replaces the list: the first slice at once, the rest on the event loop;
  // Filled() is emitted once every row is in.
  void SetNames(QStringList names);
  bool IsFilling() const { return m_shown < m_names.size(); }
  void Clear() { SetNames({}); }

  void MoveRow(int from, int to);
  void RemoveRow(int row);

  // Rows added per step: enough to keep up, little enough that a step stays
  // far below a frame even with the view's bookkeeping.
  static constexpr int kSliceRows = 20000;

signals:
  void Filled();

private:
  void AddSlice();

  QStringList m_names;
  int m_shown = 0; // rows the views know about
  QTimer m_slices;
};
