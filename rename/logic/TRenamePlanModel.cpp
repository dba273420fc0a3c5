/*
 * Serves a rename plan to a Qt view as a read-only table of three columns. The plan is moved in at
 * construction and read on each request, with row numbers indexing its moves directly. Names go
 * through plat::NameForDisplay, so tooltip and accessible text match the cell.
 */
#include "TRenamePlanModel.h"

#include "PlatNames.h"

#include <QColor>

TRenamePlanModel::TRenamePlanModel(TRenamePlan plan, QObject *parent)
    : QAbstractTableModel(parent), m_plan(std::move(plan)) {}

int TRenamePlanModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_plan.moves.size());
}

int TRenamePlanModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant TRenamePlanModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_plan.moves.size())
    return {};
  const TRenameMove &m = m_plan.moves[index.row()];
  if (role == Qt::ForegroundRole) {
    // Colour is decided by exclusion: a state other than these three paints its row red, so a
    // state added to TMoveState shows as refused until listed here.
    const bool refused = m.state != TMoveState::Pending && m.state != TMoveState::Unchanged &&
                         m.state != TMoveState::Done;
    return refused ? QVariant(QColor(Qt::red)) : QVariant();
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
    return {};
  switch (index.column()) {
  case 0:
    return plat::NameForDisplay(QStringView(m.from));
  case 1:
    return plat::NameForDisplay(QStringView(m.to));
  default:
    return MoveStateText(m.state);
  }
}

QVariant TRenamePlanModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
  case 0:
    return QStringLiteral("原文件名");
  case 1:
    return QStringLiteral("新文件名");
  default:
    return QStringLiteral("状态");
  }
}
