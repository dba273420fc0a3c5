// The countdown's digits over the live picture: white with a dark outline,
// so they read over a white scene as over a black one.
#pragma once

#include <QLabel>

class TCountdownLabel final : public QLabel {
  Q_OBJECT

public:
  explicit TCountdownLabel(QWidget *parent = nullptr);

  // The outline's width in pixels.
  static constexpr int kOutline = 4;

protected:
  void paintEvent(QPaintEvent *event) override;
};
