// The open-URL dialog: an editable list of the addresses typed in this run.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

class TFrmOpenURL final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmOpenURL)

public:
  explicit TFrmOpenURL(QWidget *parent = nullptr);
  // The text typed, without the blanks around it (pasted addresses carry them).
  QString Url() const;
  QStringList History() const { return m_history; }

  QComboBox *cmbURL = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

protected:
  // FormCloseQuery: every close may go ahead; an accepted, new address joins
  // the top of the history.
  void done(int result) override;
  void showEvent(QShowEvent *event) override;

private:
  QStringList m_history;
};
