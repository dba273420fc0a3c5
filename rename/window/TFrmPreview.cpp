/*
 * Shows a rename plan as a read-only table with a summary line below it. The dialog renames
 * nothing itself: its buttons only set the result, and the caller starts the rename when that is
 * Accepted.
 */
#include "TFrmPreview.h"

#include "TRenamePlan.h"
#include "TRenamePlanModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrmPreview::TFrmPreview(const TRenamePlan &plan, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmPreview"));
  setWindowTitle(QStringLiteral("重命名预览"));
  resize(640, 420);

  // A view does not own its model, so the dialog is made the parent and the two are destroyed
  // together.
  auto *model = new TRenamePlanModel(plan, this);
  auto *table = new QTableView(this);
  table->setObjectName(QStringLiteral("tblPreview"));
  table->setModel(model);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Fixed row heights: the view never measures 300,000 rows.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Follows the font with 6 pixels to spare: a font height of 16 gives rows of 22.
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

  // The same counts the status line gives after the rename.
  auto *summary = new QLabel(
      plan.CountsText(QStringLiteral("将更名")) + QStringLiteral("（被拒绝的文件保持原名）"), this);
  summary->setObjectName(QStringLiteral("lblPreviewSummary"));
  auto *rename = new QPushButton(QStringLiteral("重命名"), this);
  rename->setObjectName(QStringLiteral("btnPreviewReName"));
  auto *close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("btnPreviewClose"));
  // Enter closes the preview by default, so a rename needs a deliberate choice.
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
