#include "TFrmPreview.h"

#include "TRenamePlan.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFrmPreview::TFrmPreview(const TRenamePlan &plan, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmPreview"));
  setWindowTitle(QStringLiteral("重命名预览"));
  resize(640, 420);

  auto *table = new QTableWidget(int(plan.moves.size()), 3, this);
  table->setObjectName(QStringLiteral("tblPreview"));
  table->setHorizontalHeaderLabels(
      {QStringLiteral("原文件名"), QStringLiteral("新文件名"), QStringLiteral("状态")});
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  int conflicts = 0;
  for (int row = 0; row < plan.moves.size(); ++row) {
    const TRenameMove &m = plan.moves[row];
    const bool refused = m.state != TMoveState::Pending && m.state != TMoveState::Unchanged;
    conflicts += refused;
    int column = 0;
    for (const QString &text : {m.from, m.to, MoveStateText(m.state)}) {
      auto *item = new QTableWidgetItem(text);
      if (refused)
        item->setForeground(Qt::red);
      table->setItem(row, column++, item);
    }
  }

  auto *summary = new QLabel(QStringLiteral("将更名 %1 个，冲突 %2 个（冲突的文件保持原名）")
                                 .arg(plan.Count(TMoveState::Pending))
                                 .arg(conflicts),
                             this);
  summary->setObjectName(QStringLiteral("lblPreviewSummary"));
  auto *rename = new QPushButton(QStringLiteral("重命名"), this);
  rename->setObjectName(QStringLiteral("btnPreviewReName"));
  auto *close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("btnPreviewClose"));
  close->setDefault(true);
  connect(rename, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(summary, 1);
  buttons->addWidget(rename);
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(table, 1);
  layout->addLayout(buttons);
}
