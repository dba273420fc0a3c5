// The sliders dialog over the test camera's real colour-balance controls.
#include "TFrmDeviceControls.h"
#include "TCaptureDevices.h"
#include "TDeviceControls.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Asks the device afresh on each call, so the result is what the camera holds and not what a
// slider shows. An id that is not listed gives INT_MIN, so a lost control cannot pass for one that
// stands at 0.
int ValueOf(const TCaptureDevice &device, const QString &id) {
  for (const TDeviceControl &c : TDeviceControls::List(device))
    if (c.id == id)
      return c.value;
  return INT_MIN;
}

TEST(TFrmDeviceControlsTest, SlidersDriveTheDeviceAndCancelPutsItBack) {
  const TCaptureDevice camera = TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
  ASSERT_FALSE(camera.IsNull());
  // Taken before the dialog opens, because moving a slider writes to the device at once; this is
  // the value Cancel has to restore.
  const int before = ValueOf(camera, "brightness");
  {
    TFrmDeviceControls dialog(camera, "画质调整");
    EXPECT_EQ(dialog.windowTitle(), "画质调整");
    ASSERT_EQ(dialog.ControlCount(), 4);
    // The common controls in their usual order, with Chinese names.
    const QList<QSlider *> sliders = dialog.findChildren<QSlider *>();
    QStringList names;
    for (QSlider *s : sliders)
      names << s->accessibleName();
    EXPECT_EQ(names, QStringList({"亮度", "对比度", "饱和度", "色调"}));
    QSlider *brightness = dialog.Slider("brightness");
    ASSERT_TRUE(brightness);
    dialog.show();
    brightness->setFocus();
    QTest::keyClick(brightness, Qt::Key_PageUp);
    const int raised = brightness->value();
    EXPECT_GT(raised, before);
    EXPECT_EQ(ValueOf(camera, "brightness"), raised);
    dialog.findChild<QPushButton *>("btnCancel")->click();
    EXPECT_EQ(ValueOf(camera, "brightness"), before);
  }
  {
    TFrmDeviceControls dialog(camera, "画质调整");
    QSlider *contrast = dialog.Slider("contrast");
    // The device keeps this maximum after OK and the next block starts from it, so the order of
    // the blocks matters.
    contrast->setValue(contrast->maximum());
    dialog.findChild<QPushButton *>("btnOK")->click();
    EXPECT_EQ(ValueOf(camera, "contrast"), contrast->maximum());
  }
  {
    // The value stays for the next opening; "默认值" puts the defaults back.
    TFrmDeviceControls dialog(camera, "画质调整");
    QSlider *contrast = dialog.Slider("contrast");
    EXPECT_EQ(contrast->value(), contrast->maximum());
    dialog.findChild<QPushButton *>("btnDefault")->click();
    // Closes without the way back that Cancel takes, so the defaults stay; for contrast on this
    // camera that is 0.
    dialog.accept();
    EXPECT_EQ(ValueOf(camera, "contrast"), 0);
  }
}

TEST(TFrmDeviceControlsTest, AnyListOfControlsWithItsOwnSetter) {
  QList<TDeviceControl> controls(1);
  controls[0].id = "v4l2:1";
  controls[0].name = "Focus Mode";
  controls[0].minimum = 0;
  controls[0].maximum = 3;
  controls[0].value = 1;
  // Filled by the setter through a reference, so it is declared before the dialog and outlives it.
  QList<QPair<QString, int>> calls;
  TFrmDeviceControls dialog(
      controls,
      [&calls](const QString &id, int v) {
        calls.append({id, v});
        return true;
      },
      "视频属性");
  QSlider *s = dialog.Slider("v4l2:1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accessibleName(), "Focus Mode");
  // Moving from 1 to 3 calls the setter with 3, and reject calls it again with the opening value
  // 1. Exactly two entries also means that filling the slider at the start calls nothing.
  s->setValue(3);
  dialog.reject();
  EXPECT_EQ(calls, (QList<QPair<QString, int>>{{"v4l2:1", 3}, {"v4l2:1", 1}}));
}

} // namespace
