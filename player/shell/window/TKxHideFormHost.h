// Gives a QWidget window the edge docking of TKxHideForm: its frame, the
// pointer and its monitor, its moves (snapped as the window manager reports
// them) and the pointer entering and leaving it.
#pragma once

#include <QObject>
#include <memory>

#include "TKxHideForm.h"

class QWidget;

class TKxHideFormHost final : public QObject, public TDockHost {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TKxHideFormHost)

public:
  // window: the first window up the owner chain of owner.
  explicit TKxHideFormHost(QWidget &owner);
  ~TKxHideFormHost() override;

  TKxHideForm &HideForm() { return *m_form; }

  QRect Bounds() const override;
  void MoveTo(QPoint topLeft) override;
  // Place and size in one request (the window manager sees no half-way step).
  void SetBounds(const QRect &bounds);
  QPoint Cursor() const override;
  QRect Monitor() const override;
  void SetTopMost(bool on) override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *m_window = nullptr;
  std::unique_ptr<TKxHideForm> m_form;
  bool m_programMove = false;
};
