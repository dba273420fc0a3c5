// The camera window driven as a user would, with the test camera (a real
// GStreamer source) and real folders; every dialog is answered by the test.
#include "CameraTestSupport.h"
#include "TFrmDeviceControls.h"
#include "TFrmDigitalGraph.h"
#include "TManualSequenceTimer.h"
#include "TSelectionFrame.h"
#include "TestSupport.h"
#include "UCamera.h"
#include "UPublic.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace cameratest;
using testsupport::WaitFor;

namespace {

struct CameraWindowTest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<TFrmDigitalGraph> window;

  QString app() const { return dir.path() + u'/'; }
  QString photos() const { return app() + "DCSave/"; }
  QStringList Saved() const { return QDir(photos()).entryList({"*.bmp"}, QDir::Files, QDir::Name); }
  void Open() {
    window = std::make_unique<TFrmDigitalGraph>(app());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key(key), mods);
  }
  void TearDown() override {
    StopAnswering();
    window.reset();
  }
};

TEST_F(CameraWindowTest, StartsAsDesigned) {
  Open();
  TFrmDigitalGraph &w = *window;
  EXPECT_EQ(w.windowTitle(), "数码相机");
  EXPECT_EQ(w.btnStartDevice->text(), "启动设备");
  EXPECT_EQ(w.btnProp->text(), "画质调整");
  EXPECT_EQ(w.btnPin->text(), "属性");
  EXPECT_FALSE(w.btnProp->isEnabled());
  EXPECT_FALSE(w.btnPin->isEnabled());
  EXPECT_EQ(w.btnCapture->text(), "拍摄(Ctrl+C)");
  EXPECT_EQ(w.btnSave->text(), "保存(Ctrl+S)");
  EXPECT_EQ(w.btnSavePath->text(), "设置保存路径");
  EXPECT_EQ(w.chkSaveWhenCamera->text(), "即拍即存");
  EXPECT_TRUE(w.chkSaveWhenCamera->isChecked());
  EXPECT_EQ(w.gbSave->title(), "照片名称");
  EXPECT_TRUE(w.rbName1->isChecked());
  EXPECT_EQ(w.rbName1->text(), "自动命名");
  EXPECT_EQ(w.rbName2->text(), "输入名称");
  EXPECT_FALSE(w.edtName->isEnabled());
  EXPECT_EQ(w.rgSelArea->title(), "拍照区域");
  EXPECT_EQ(w.rgSelAreaItems->button(0)->text(), "整个区域");
  EXPECT_EQ(w.rgSelAreaItems->button(1)->text(), "自由选择");
  EXPECT_EQ(w.rgSelAreaItems->checkedId(), 0);
  EXPECT_EQ(w.cmbCountdown->currentText(), "关闭");
  EXPECT_EQ(w.cmbBurst->currentText(), "1张");
  // The test camera is listed and chosen; the save folder is DCSave.
  ASSERT_GE(w.cmbDevice->count(), 1);
  EXPECT_EQ(w.cmbDevice->currentText(), "Test Camera");
  EXPECT_EQ(w.btnSavePath->toolTip(), photos());
  EXPECT_TRUE(QFileInfo(photos()).isDir());
  // The frame exists, hidden, and never takes the focus.
  ASSERT_TRUE(w.SelectionFrame());
  EXPECT_FALSE(w.SelectionFrame()->isVisible());
  EXPECT_TRUE(w.SelectionFrame()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(w.SelectionFrame()->windowFlags() & Qt::WindowStaysOnTopHint);
  // The client area is the design's, in the middle of the screen.
  EXPECT_EQ(w.size(), QSize(764, 469));
  const QRect screen = w.screen()->availableGeometry();
  EXPECT_LE((w.geometry().center() - screen.center()).manhattanLength(), 4)
      << w.geometry().x() << "," << w.geometry().y();
  // The last photo starts black, the size of the window.
  EXPECT_EQ(w.Photo().size(), QSize(764, 469));
  EXPECT_EQ(w.Photo().pixel(5, 5), qRgb(0, 0, 0));

  w.rbName2->click();
  EXPECT_TRUE(w.edtName->isEnabled());
  w.rbName1->click();
  EXPECT_FALSE(w.edtName->isEnabled());
}

TEST_F(CameraWindowTest, PhotoOfTheWholePictureIsSavedAsBitmap) {
  Open();
  ASSERT_TRUE(StartCamera(*window));
  EXPECT_TRUE(window->btnProp->isEnabled());
  EXPECT_TRUE(window->btnPin->isEnabled());
  QString why;
  EXPECT_TRUE(HasColourBars(window->imgVideo->Picture(), &why)) << why.toStdString();

  window->btnCapture->click();
  const QImage photo = window->Photo();
  EXPECT_EQ(photo.size(), QSize(640, 480));
  EXPECT_TRUE(HasColourBars(photo, &why)) << why.toStdString();
  ASSERT_EQ(Saved().size(), 1);
  EXPECT_TRUE(QRegularExpression("^\\d{14}\\.bmp$").match(Saved().first()).hasMatch());
  EXPECT_EQ(window->LastSavedFile(), photos() + Saved().first());
  const QImage back(window->LastSavedFile(), "BMP");
  EXPECT_EQ(back.size(), photo.size());
  EXPECT_TRUE(HasColourBars(back, &why)) << why.toStdString();

  // Two automatic names in one second do not replace each other.
  window->btnCapture->click();
  window->btnCapture->click();
  EXPECT_EQ(Saved().size(), 3);

  // Unticked: the photo is only shown until Ctrl+S.
  window->chkSaveWhenCamera->setChecked(false);
  window->btnCapture->click();
  EXPECT_EQ(Saved().size(), 3);
  Key(Qt::Key_S);
  EXPECT_EQ(Saved().size(), 4);

  window->close();
  EXPECT_FALSE(window->Feed()->Running());
}

TEST_F(CameraWindowTest, CtrlKeysReachTheWindowFromTheNameEdit) {
  Open();
  ASSERT_TRUE(StartCamera(*window));
  window->rbName2->click();
  window->edtName->setText(" 假日 ");
  window->edtName->setFocus();
  window->edtName->selectAll();
  QApplication::clipboard()->setText("unchanged");
  ASSERT_EQ(QApplication::focusWidget(), window->edtName);

  Key(Qt::Key_C);
  EXPECT_EQ(Saved(), QStringList({"假日.bmp"}));
  EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
  // Only Ctrl alone counts.
  Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Saved().size(), 1);
  // (The edit takes Ctrl+Alt+S as typed text, as AltGr+S.)
  window->edtName->setText(" 假日 ");
  Key(Qt::Key_S);
  EXPECT_EQ(Saved(), QStringList({"假日.bmp", "假日_01.bmp"}));
}

TEST_F(CameraWindowTest, RefusedNamesShowTheirMessageAndSaveNothing) {
  Open();
  window->rbName2->click();
  struct Case {
    QString typed, message;
  } cases[] = {
      {"", "请输入照片名称！"},
      {"   ", "照片名称无效"},
      {"..", "照片名称无效"},
      {"a/b", "照片名称无效：不能含有字符“/”"},
  };
  for (const Case &c : cases) {
    window->edtName->setText(c.typed);
    QString text;
    AnswerBox(&text);
    window->btnSave->click();
    EXPECT_EQ(text, c.message) << c.typed.toStdString();
  }
  EXPECT_TRUE(Saved().isEmpty());

  // With 即拍即存 every photo is followed by the message.
  ASSERT_TRUE(StartCamera(*window));
  window->edtName->clear();
  QString text;
  AnswerBox(&text);
  window->btnCapture->click();
  EXPECT_EQ(text, "请输入照片名称！");
  EXPECT_TRUE(HasColourBars(window->Photo()));
  EXPECT_TRUE(Saved().isEmpty());
}

TEST_F(CameraWindowTest, SaveBeforeAnyPhotoKeepsTheBlackPlaceholder) {
  Open();
  // No device started: the photo button takes nothing and says why.
  QString text;
  AnswerBox(&text);
  window->btnCapture->click();
  EXPECT_EQ(text, "请先启动设备");
  EXPECT_TRUE(Saved().isEmpty());
  window->btnSave->click();
  ASSERT_EQ(Saved().size(), 1);
  const QImage back(photos() + Saved().first());
  EXPECT_EQ(back.size(), QSize(764, 469));
  EXPECT_EQ(back.pixel(100, 100), qRgb(0, 0, 0));
}

// A message with a long path is shown whole: the box grows with its text
// and the path breaks where it must.
TEST_F(CameraWindowTest, MessageBoxesAreWideEnoughForTheirText) {
  Open();
  window->rbName2->click();
  window->edtName->setText(QString(300, QChar(u'长')));
  bool whole = false;
  QString text;
  WhenModal<QMessageBox>([&](QMessageBox *box) {
    text = box->text();
    const auto *label = box->findChild<QLabel *>("qt_msgbox_label");
    whole = label && label->heightForWidth(label->width()) <= label->height() &&
            box->rect().contains(label->geometry());
    box->button(QMessageBox::Ok)->click();
  });
  window->btnSave->click();
  EXPECT_TRUE(text.endsWith("文件名太长")) << text.toStdString();
  EXPECT_TRUE(whole) << "the text runs out of the box";
}

TEST_F(CameraWindowTest, SaveFolderSettingAndItsFailures) {
  // A stored folder without separator that does not exist.
  EXPECT_TRUE(WriteIniValue(app() + "System.ini", "DC", "SavePath", app() + "gone").Ok());
  Open();
  EXPECT_EQ(window->SavePath(), app() + "gone/");
  EXPECT_EQ(window->btnSavePath->toolTip(), app() + "gone/");
  QString text;
  AnswerBox(&text);
  window->btnSave->click();
  EXPECT_TRUE(text.startsWith("无法保存照片：" + app() + "gone/")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("保存文件夹不存在")) << text.toStdString();

  // A cancelled picker keeps the folder as it was, even a missing one.
  WhenModal<QFileDialog>([](QFileDialog *d) { d->reject(); });
  window->btnSavePath->click();
  EXPECT_EQ(window->SavePath(), app() + "gone/");

  const QString chosen = app() + "相册";
  QDir().mkpath(chosen);
  WhenModal<QFileDialog>([chosen](QFileDialog *d) {
    EXPECT_EQ(d->windowTitle(), "请选择保存路径：");
    d->findChild<QLineEdit *>("fileNameEdit")->setText(chosen);
    QMetaObject::invokeMethod(d, "accept");
  });
  window->btnSavePath->click();
  EXPECT_EQ(window->SavePath(), chosen + "/");
  EXPECT_EQ(window->btnSavePath->toolTip(), chosen + "/");
  EXPECT_EQ(ReadIniValue(app() + "System.ini", "DC", "SavePath", ""), chosen + "/");
  window->btnSave->click();
  EXPECT_EQ(QDir(chosen).entryList(QDir::Files).size(), 1);
}

TEST_F(CameraWindowTest, FormatsOfTheDeviceRestartThePicture) {
  Open();
  ASSERT_TRUE(StartCamera(*window));
  QStringList offered;
  WhenModal<QInputDialog>([&offered](QInputDialog *d) {
    EXPECT_EQ(d->windowTitle(), "属性");
    offered = d->comboBoxItems();
    d->setTextValue(offered.value(1));
    d->accept();
  });
  window->btnPin->click();
  ASSERT_GE(offered.size(), 4);
  EXPECT_TRUE(offered.at(1).contains("320")) << offered.at(1).toStdString();
  // The device now delivers the chosen size; the live picture still comes
  // at the size it is shown at.
  ASSERT_TRUE(WaitFor([&] { return window->Feed()->FullFrame().width() == 320; }));
  EXPECT_TRUE(
      WaitFor([&] { return window->imgVideo->Picture().size() == window->imgVideo->ShownSize(); }));
  window->btnCapture->click();
  EXPECT_EQ(window->Photo().size(), QSize(320, 240));
  EXPECT_TRUE(HasColourBars(window->Photo()));

  // A JPEG format is decoded into the same picture.
  const int jpeg =
      int(offered.indexOf(*std::find_if(offered.begin(), offered.end(), [](const QString &t) {
        return t.contains("MJPG") || t.contains("JPEG") || t.contains("jpeg");
      })));
  WhenModal<QInputDialog>([&](QInputDialog *d) {
    d->setTextValue(offered.value(jpeg));
    d->accept();
  });
  window->btnPin->click();
  ASSERT_TRUE(WaitFor([&] { return window->Feed()->Format().mediaType == "image/jpeg"; }));
  ASSERT_TRUE(WaitFor([&] { return !window->imgVideo->Picture().isNull(); }));
  QString why;
  EXPECT_TRUE(HasColourBars(window->imgVideo->Picture(), &why)) << why.toStdString();

  // "启动设备" again keeps the format chosen in "属性".
  const TCaptureFormat chosen = window->Feed()->Format();
  window->btnStartDevice->click();
  ASSERT_TRUE(WaitFor([&] { return !window->imgVideo->Picture().isNull(); }));
  EXPECT_EQ(window->Feed()->Format(), chosen);
  EXPECT_EQ(window->Feed()->Format().mediaType, "image/jpeg");
}

TEST_F(CameraWindowTest, PictureQualityDialogChangesThePicture) {
  Open();
  ASSERT_TRUE(StartCamera(*window));
  WhenModal<TFrmDeviceControls>([](TFrmDeviceControls *d) {
    EXPECT_EQ(d->windowTitle(), "画质调整");
    QSlider *saturation = d->Slider("saturation");
    ASSERT_TRUE(saturation);
    saturation->setValue(saturation->minimum());
    d->findChild<QPushButton *>("btnOK")->click();
  });
  window->btnProp->click();
  // Without saturation the yellow bar turns grey.
  auto grey = [&] {
    const QImage p = window->imgVideo->Picture();
    if (p.isNull())
      return false;
    const QRgb c = p.pixel(p.width() * 3 / 14, p.height() / 4);
    return qAbs(qRed(c) - qBlue(c)) < 30 && qAbs(qGreen(c) - qBlue(c)) < 30;
  };
  EXPECT_TRUE(WaitFor(grey, 5000));
  // Put the camera back for the other tests.
  WhenModal<TFrmDeviceControls>([](TFrmDeviceControls *d) {
    d->findChild<QPushButton *>("btnDefault")->click();
    d->accept();
  });
  window->btnProp->click();
}

TEST_F(CameraWindowTest, DeviceThatStopsIsReported) {
  Open();
  ASSERT_TRUE(StartCamera(*window));
  // The feed's report of a device gone wrong (see the feed's own tests for
  // the real causes) reaches the user in the window's form.
  QString text;
  AnswerBox(&text);
  emit window->Feed()->Failed("设备出错（gone）");
  EXPECT_EQ(text, "错误：设备出错（gone）");
  EXPECT_FALSE(window->btnProp->isEnabled());
  EXPECT_FALSE(window->btnPin->isEnabled());
  EXPECT_TRUE(window->imgVideo->Picture().isNull());
  QTest::qWait(200);
  EXPECT_TRUE(window->imgVideo->Picture().isNull());
  EXPECT_FALSE(window->Feed()->Running());
  // Starting again works.
  ASSERT_TRUE(StartCamera(*window));
  EXPECT_TRUE(window->btnProp->isEnabled());
}

TEST_F(CameraWindowTest, CountdownAndBurst) {
  Open();
  ASSERT_TRUE(StartCamera(*window));
  // Chosen by keyboard and stored in section DC.
  window->cmbCountdown->setFocus();
  QTest::keyClick(window->cmbCountdown, Qt::Key_Down);
  EXPECT_EQ(window->cmbCountdown->currentText(), "3秒");
  window->cmbBurst->setFocus();
  QTest::keyClick(window->cmbBurst, Qt::Key_Down);
  EXPECT_EQ(window->cmbBurst->currentText(), "3张");
  EXPECT_EQ(ReadIniValue(app() + "System.ini", "DC", "Countdown", ""), "3");
  EXPECT_EQ(ReadIniValue(app() + "System.ini", "DC", "Burst", ""), "3");

  // The shutter's steps are fired by the test, not waited for.
  auto owned = std::make_unique<TManualSequenceTimer>();
  TManualSequenceTimer *timer = owned.get();
  window->Sequence()->SetTimer(std::move(owned));

  // Ctrl+C starts the countdown, shown over the picture; Ctrl+C cancels it.
  window->btnCapture->setFocus();
  Key(Qt::Key_C);
  EXPECT_TRUE(window->CountingDown());
  EXPECT_TRUE(window->lblCountdown->isVisible());
  EXPECT_EQ(window->lblCountdown->text(), "3");
  EXPECT_EQ(window->lblCountdown->geometry(), window->imgVideo->rect());
  // A click now would cancel: the button says so.
  EXPECT_EQ(window->btnCapture->text(), "取消");
  // The digits are white with a dark outline: they read over a white scene.
  {
    const QImage digits = window->lblCountdown->grab().toImage();
    int light = 0, dark = 0;
    for (int y = 0; y < digits.height(); ++y)
      for (int x = 0; x < digits.width(); ++x) {
        const QColor c = digits.pixelColor(x, y);
        light += c.alpha() > 200 && c.lightness() > 220;
        dark += c.alpha() > 200 && c.lightness() < 40;
      }
    EXPECT_GT(light, 100);
    EXPECT_GT(dark, 100);
  }
  timer->Fire();
  EXPECT_EQ(window->lblCountdown->text(), "2");
  Key(Qt::Key_C);
  EXPECT_EQ(window->btnCapture->text(), "拍摄(Ctrl+C)");
  EXPECT_FALSE(window->CountingDown());
  EXPECT_FALSE(window->lblCountdown->isVisible());
  EXPECT_FALSE(timer->Pending());
  EXPECT_TRUE(Saved().isEmpty());

  // Countdown, then three photos a second apart.
  Key(Qt::Key_C);
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(window->lblCountdown->text(), QString::number(3 - step));
    timer->Fire();
  }
  EXPECT_FALSE(window->lblCountdown->isVisible());
  EXPECT_EQ(Saved().size(), 1);
  EXPECT_EQ(window->btnCapture->text(), "取消") << "between the photos of a burst";
  timer->Fire();
  EXPECT_EQ(Saved().size(), 2);
  timer->Fire();
  EXPECT_EQ(Saved().size(), 3);
  EXPECT_EQ(window->btnCapture->text(), "拍摄(Ctrl+C)");
  EXPECT_FALSE(timer->Pending());
  for (int ms : timer->intervals)
    EXPECT_EQ(ms, 1000);

  // A photo that cannot be saved ends the burst with one message.
  QDir(photos()).removeRecursively();
  QString text;
  AnswerBox(&text);
  Key(Qt::Key_C);
  timer->Fire();
  timer->Fire();
  timer->Fire();
  EXPECT_TRUE(text.endsWith("保存文件夹不存在")) << text.toStdString();
  EXPECT_FALSE(timer->Pending());
  EXPECT_FALSE(window->Sequence()->Busy());
  QDir().mkpath(photos());

  // Closing the window stops a countdown under way.
  Key(Qt::Key_C);
  EXPECT_TRUE(window->CountingDown());
  window->close();
  EXPECT_FALSE(window->CountingDown());
  EXPECT_FALSE(window->lblCountdown->isVisible());
  EXPECT_FALSE(timer->Pending());

  // Stored choices come back at the next start.
  window.reset();
  Open();
  EXPECT_EQ(window->cmbCountdown->currentText(), "3秒");
  EXPECT_EQ(window->cmbBurst->currentText(), "3张");
}

TEST_F(CameraWindowTest, PlayersSkinChoiceIsApplied) {
  QDir().mkpath(app() + "Skins");
  EXPECT_TRUE(WriteIniValue(app() + "Skins/set.ini", "Skin", "Path", "green.skn").Ok());
  testsupport::WriteFile(app() + "Skins/green.skn", "QPushButton { color: green; }");
  Open();
  EXPECT_EQ(window->styleSheet(), "QPushButton { color: green; }");
}

TEST_F(CameraWindowTest, FreeAreaFrameIsPlacedAtThePictureCorner) {
  Open();
  TSelectionFrame *frame = window->SelectionFrame();
  // Free mode with the frame hidden takes no photo.
  window->rgSelAreaItems->button(1)->setChecked(true);
  window->btnCapture->click();
  EXPECT_TRUE(Saved().isEmpty());

  window->rgSelAreaItems->button(1)->click();
  ASSERT_TRUE(frame->isVisible());
  const QPoint corner = window->imgVideo->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(frame->geometry(), QRect(corner, QSize(240, 300)));
  // Inside the picture it keeps its place and size.
  frame->setGeometry(QRect(corner + QPoint(20, 30), QSize(100, 80)));
  window->rgSelAreaItems->button(0)->click();
  EXPECT_FALSE(frame->isVisible());
  window->rgSelAreaItems->button(1)->click();
  EXPECT_EQ(frame->geometry(), QRect(corner + QPoint(20, 30), QSize(100, 80)));
  // Partly outside: back to the corner at the default size.
  frame->setGeometry(QRect(corner - QPoint(5, 0), QSize(100, 80)));
  window->rgSelAreaItems->button(0)->click();
  window->rgSelAreaItems->button(1)->click();
  EXPECT_EQ(frame->geometry(), QRect(corner, QSize(240, 300)));

  // A whole-picture photo hides the frame again.
  ASSERT_TRUE(StartCamera(*window));
  window->rgSelAreaItems->button(0)->setChecked(true);
  frame->show();
  window->btnCapture->click();
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(CameraWindowTest, FreeAreaCopyIsTakenOnceTheFrameIsOutOfTheWay) {
  Open();
  window->SetRepaintWait(0);
  window->rgSelAreaItems->button(1)->click();
  TSelectionFrame *frame = window->SelectionFrame();
  ASSERT_TRUE(frame->isVisible());
  const QRect area = frame->frameGeometry();

  // The release returns with the copy still to come: the frame is out of
  // the picture and nothing is taken yet.
  window->btnCapture->click();
  EXPECT_TRUE(window->CopyPending());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(Saved().isEmpty());
  // A click on the free area meanwhile leaves the frame out of the way; a
  // second release counts once the copy is taken, and takes its own.
  window->rgSelAreaItems->button(1)->click();
  EXPECT_FALSE(frame->isVisible());
  window->btnCapture->click();
  ASSERT_TRUE(WaitFor([&] { return !window->CopyPending(); }));
  EXPECT_EQ(Saved().size(), 2);
  EXPECT_EQ(window->Photo().size(), area.size());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->frameGeometry(), area);
  QTest::qWait(50);
  EXPECT_EQ(Saved().size(), 2);

  // The whole picture chosen while the copy waits: the frame stays hidden.
  window->btnCapture->click();
  ASSERT_TRUE(window->CopyPending());
  window->rgSelAreaItems->button(0)->click();
  ASSERT_TRUE(WaitFor([&] { return !window->CopyPending(); }));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(Saved().size(), 3);

  // Minimised while the copy waits: no photo, and the frame comes back with
  // the window.
  window->rgSelAreaItems->button(1)->click();
  window->SetRepaintWait(60000);
  window->btnCapture->click();
  ASSERT_TRUE(window->CopyPending());
  window->showMinimized();
  ASSERT_TRUE(WaitFor([&] { return window->isMinimized(); }, 2000));
  EXPECT_FALSE(window->CopyPending());
  EXPECT_FALSE(frame->isVisible());
  window->showNormal();
  EXPECT_TRUE(WaitFor([&] { return frame->isVisible(); }, 2000));
  EXPECT_EQ(frame->frameGeometry(), area);

  // Closed while the copy waits: no photo, and the frame goes with the window.
  window->btnCapture->click();
  ASSERT_TRUE(window->CopyPending());
  window->close();
  EXPECT_FALSE(window->CopyPending());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(Saved().size(), 3);
}

TEST_F(CameraWindowTest, FrameGoesAndComesWithTheMinimisedWindow) {
  Open();
  window->rgSelAreaItems->button(1)->click();
  TSelectionFrame *frame = window->SelectionFrame();
  ASSERT_TRUE(frame->isVisible());
  window->showMinimized();
  EXPECT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 2000));
  window->showNormal();
  EXPECT_TRUE(WaitFor([&] { return frame->isVisible(); }, 2000));
  // A frame the user had hidden stays hidden after the window comes back.
  window->rgSelAreaItems->button(0)->click();
  window->showMinimized();
  window->showNormal();
  QTest::qWait(100);
  EXPECT_FALSE(frame->isVisible());
}

} // namespace
