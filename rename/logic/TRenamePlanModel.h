// The preview's table over a plan: old name, new name and state per row,
// read from the plan as the view asks (no item per cell, so a plan of
// 300,000 moves opens at once).
#pragma once

#include "TRenamePlan.h"

#include <QAbstractTableModel>

class TRenamePlanModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TRenamePlanModel(TRenamePlan plan, QObject *parent = nullptr);

  const TRenamePlan &Plan() const { return m_plan; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  TRenamePlan m_plan;
};
