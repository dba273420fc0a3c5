// The live picture of Camora's window: the newest frame of the device,
// stretched over its area; black before the first. A frame that already has
// the area's size (the feed is told it, ShownSizeChanged) is painted as it
// is.
#pragma once

#include <QImage>
#include <QWidget>

class TLiveImage final : public QWidget {
  Q_OBJECT

public:
  explicit TLiveImage(QWidget *parent = nullptr);
  void SetPicture(const QImage &picture);
  QImage Picture() const { return m_picture; }
  // The area in device pixels.
  QSize ShownSize() const;

signals:
  void ShownSizeChanged(const QSize &size);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QImage m_picture;
};
