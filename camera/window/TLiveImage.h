// The live picture of Camora's window: the newest frame of the device,
// stretched over its area; black before the first.
#pragma once

#include <QImage>
#include <QWidget>

class TLiveImage final : public QWidget {
  Q_OBJECT

public:
  explicit TLiveImage(QWidget *parent = nullptr);
  void SetPicture(const QImage &picture);
  QImage Picture() const { return m_picture; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage m_picture;
};
