// A dialog of sliders over a capture device's own controls (brightness,
// contrast, saturation, hue and whatever else the device offers). Moving a
// slider changes the device at once; "取消" puts back the values it had when
// the dialog opened, "默认值" the device's defaults.
#pragma once

#include "TCaptureDevices.h"
#include "TDeviceControls.h"

#include <QDialog>
#include <QList>
#include <functional>

class QLabel;
class QSlider;

class TFrmDeviceControls final : public QDialog {
  Q_OBJECT

public:
  using TSetter = std::function<bool(const QString &id, int value)>;

  // Over the controls of device (TDeviceControls).
  TFrmDeviceControls(const TCaptureDevice &device, const QString &caption,
                     QWidget *parent = nullptr);
  // Over any list of controls and the routine that sets one.
  TFrmDeviceControls(const QList<TDeviceControl> &controls, TSetter setter, const QString &caption,
                     QWidget *parent = nullptr);

  int ControlCount() const { return int(m_controls.size()); }
  // The slider of the control with this id (objectName "sld" + id), or null.
  QSlider *Slider(const QString &id) const;
  // The user-facing name of a control: the Chinese name of the common ones,
  // else the device's own.
  static QString ControlText(const TDeviceControl &control);

public slots:
  void btnDefaultClick();
  void reject() override;

private:
  void Build(const QString &caption);

  QList<TDeviceControl> m_controls;
  TSetter m_setter;
  QList<QSlider *> m_sliders;
};
