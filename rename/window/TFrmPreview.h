// The preview of a rename: each old name beside its new name, with the
// conflicts marked, before anything is touched.
#pragma once

#include <QDialog>

class TRenamePlan;

class TFrmPreview final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmPreview)

public:
  // Accepted when the user asks to rename now ("重命名").
  TFrmPreview(const TRenamePlan &plan, QWidget *parent = nullptr);
};
