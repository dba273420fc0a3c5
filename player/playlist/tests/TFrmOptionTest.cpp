// The options dialog under the X display, driven as the user drives it:
// settings through "System.ini", the folder pickers, the device page on the
// test devices and on a machine without any, and the association page on the
// user's XDG MIME store with the real xdg-mime.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "PlayerSettings.h"
#include "TFileAssociations.h"
#include "TFrmDeviceControls.h"
#include "TFrmOption.h"
#include "TestSupport.h"
#include "UPublic.h"
#include "XdgSandbox.h"

namespace {

using testsupport::WaitFor;

QString XdgDefault(const QString &type) {
  QProcess p;
  p.start("xdg-mime", {"query", "default", type});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs check on the next modal window of type W once it shows, then lets
// answer close it.
template <class W> void WhenShown(std::function<void(W *)> answer) {
  auto *timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      auto *target = qobject_cast<W *>(w);
      if (target && target->isVisible()) {
        timer->stop();
        timer->deleteLater();
        answer(target);
        return;
      }
    }
  });
  timer->start();
}

class OptionDialog : public ::testing::Test {
protected:
  void SetUp() override {
    app = dir.path() + "/";
    ini = app + "System.ini";
  }
  // A dialog over the record, shown as the main window shows it.
  void Open() {
    if (!dialog)
      dialog = std::make_unique<TFrmOption>(settings, ini, app);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  void WaitDevices() {
    ASSERT_TRUE(WaitFor([&] { return dialog->DevicesReady(); }, 20000));
  }
  // A check box reacts on its box and text only, so it is clicked on its box.
  void Click(QAbstractButton *b) {
    if (qobject_cast<QCheckBox *>(b))
      QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    else
      QTest::mouseClick(b, Qt::LeftButton);
  }
  void Type(QLineEdit *e, const QString &text) {
    e->clear();
    QTest::keyClicks(e, text); // ASCII only: Chinese goes through setText
  }

  QTemporaryDir dir;
  QString app, ini;
  PlayerSettings settings;
  std::unique_ptr<TFrmOption> dialog;
};

TEST_F(OptionDialog, PagesInOrderWithTheirCaptions) {
  Open();
  EXPECT_EQ(dialog->windowTitle(), "高级设置");
  EXPECT_EQ(dialog->size(), QSize(442, 316));
  QStringList tabs;
  for (int i = 0; i < dialog->PageCtrl->count(); ++i)
    tabs << dialog->PageCtrl->tabText(i);
  EXPECT_EQ(tabs, QStringList({"全局控制", "音频视频", "目录", "格式关联", "其他"}));
  EXPECT_EQ(dialog->PageCtrl->tabPosition(), QTabWidget::West);
  EXPECT_EQ(dialog->btnOK->text(), "确定");
  EXPECT_TRUE(dialog->btnOK->isDefault());
  EXPECT_EQ(dialog->btnClose->text(), "取消");
  EXPECT_EQ(dialog->cgPlayListItems[2]->text(), "添加新文件前自动清空列表(从列表中添加不清空)");
  EXPECT_EQ(dialog->cgMinFormItems[1]->text(), "控制栏");
  EXPECT_FALSE(dialog->edtText->isVisibleTo(dialog.get())) << "the caption text stays hidden";
  for (QComboBox *c : {dialog->cmbVideoCapFilter, dialog->cmbVideoFormat, dialog->cmbAudioCapFilter,
                       dialog->cmbAudioFormat, dialog->cmbAudioInput})
    EXPECT_FALSE(c->isEditable()) << c->objectName().toStdString();
  // A look for the developer (not compared).
  WaitDevices();
  for (int i = 0; i < dialog->PageCtrl->count(); ++i) {
    dialog->PageCtrl->setCurrentIndex(i);
    dialog->grab().save(testsupport::BinDir() + QString("../tests/TFrmOption%1.png").arg(i));
  }
}

// Every control back into the file, in the fixed order, byte for byte.
TEST_F(OptionDialog, OkWritesEveryControlInTheFixedOrder) {
  settings = LoadPlayerSettings(ini, app); // no file: the defaults
  Open();
  EXPECT_TRUE(dialog->cgPlayListItems[0]->isChecked());
  EXPECT_FALSE(dialog->cgPlayListItems[6]->isChecked());
  EXPECT_EQ(dialog->edtVideoDir->text(), app + "Record");
  EXPECT_EQ(dialog->edtSize->text(), "1024");
  EXPECT_FALSE(dialog->edtSize->isEnabled());
  EXPECT_EQ(dialog->edtText->text(), "") << "no Text key in the file";

  dialog->PageCtrl->setCurrentIndex(0);
  Click(dialog->cgPlayListItems[1]);
  Click(dialog->cgPlayListItems[3]); // off
  Click(dialog->cgPlayListItems[6]); // unticks series adding
  Click(dialog->cgFilePlayItems[0]);
  dialog->PageCtrl->setCurrentIndex(2);
  Type(dialog->edtVideoDir, "/srv/rec/");
  Click(dialog->chkCompress);
  Click(dialog->chkPart);
  Type(dialog->edtSize, "500");
  dialog->PageCtrl->setCurrentIndex(4);
  Click(dialog->cgMinFormItems[0]); // off
  Click(dialog->cgMinFormItems[3]);
  Click(dialog->chkFormPos);
  EXPECT_TRUE(dialog->chkResume->isChecked()) << "remembering positions is on by default";
  Click(dialog->chkResume);
  EXPECT_TRUE(dialog->chkHardwareDecoding->isChecked()) << "hardware decoding is on by default";
  Click(dialog->chkHardwareDecoding);
  Click(dialog->btnOK);
  EXPECT_FALSE(dialog->isVisible());

  const QString a = app;
  const QByteArray expected = ("[PlayList]\r\n"
                               "AddSemFile=0\r\nClearListWhenExit=1\r\nClearListWhenAddFile=1\r\n"
                               "LoadListWhenStartApp=0\r\nLoadAvailList=1\r\n"
                               "OpenListWhenLoadFile=0\r\nAddAllFile=1\r\n"
                               "\r\n[FilePlay]\r\n"
                               "FullScreenWhenOpenFile=1\r\nReturnFormWhenEndPlay=1\r\nResume=0\r\n"
                               "HardwareDecoding=0\r\n"
                               "\r\n[MinForm]\r\n"
                               "MenuBar=0\r\nConntrolBar=0\r\nTrackBar=0\r\nStatusBar=1\r\n"
                               "\r\n[Form]\r\nRemeberFormPos=1\r\n"
                               "\r\n[Font]\r\nColor=16777215\r\nSize=12\r\nCharSet=134\r\n"
                               "Name=宋体\r\nText=\r\n"
                               "\r\n[Record]\r\nVideoDir=/srv/rec/\r\nCompressDir=" +
                               a +
                               "Compress\r\nIsCompress=1\r\nIsPart=1\r\nPartSize=500\r\n"
                               "IsDelFile=1\r\n"
                               "\r\n[Capture]\r\nCapDir=" +
                               a + "Capture\r\n")
                                  .toUtf8();
  EXPECT_EQ(testsupport::ReadFile(ini).toStdString(), expected.toStdString());

  // What the dialog wrote is what the next start reads.
  const PlayerSettings back = LoadPlayerSettings(ini, app);
  EXPECT_TRUE(back.AddAllFile);
  EXPECT_FALSE(back.AddSemFile);
  EXPECT_EQ(back.PartSize, "500");
  EXPECT_TRUE(back.IsDelFile) << "ticking the size box ticks the delete box";
  EXPECT_TRUE(back.RemeberFormPos);
  EXPECT_EQ(settings.VideoDir, "/srv/rec/") << "the record follows OK";
}

TEST_F(OptionDialog, CheckRulesOfTheGeneralAndFolderPages) {
  Open();
  auto &pl = dialog->cgPlayListItems;
  ASSERT_TRUE(pl[0]->isChecked());
  Click(pl[6]);
  EXPECT_TRUE(pl[6]->isChecked());
  EXPECT_FALSE(pl[0]->isChecked());
  Click(pl[0]);
  EXPECT_TRUE(pl[0]->isChecked());
  EXPECT_FALSE(pl[6]->isChecked());
  Click(pl[0]); // unticking touches nothing else
  EXPECT_FALSE(pl[0]->isChecked());
  EXPECT_FALSE(pl[6]->isChecked());

  dialog->PageCtrl->setCurrentIndex(2);
  ASSERT_FALSE(dialog->chkDelFile->isChecked());
  Click(dialog->chkPart);
  EXPECT_TRUE(dialog->edtSize->isEnabled());
  EXPECT_TRUE(dialog->chkDelFile->isChecked());
  Click(dialog->chkPart);
  EXPECT_FALSE(dialog->edtSize->isEnabled());
  EXPECT_TRUE(dialog->chkDelFile->isChecked()) << "unticking leaves the delete box";

  // A size that is no whole number becomes the default, in memory and file.
  Click(dialog->chkPart);
  Type(dialog->edtSize, "abc");
  Click(dialog->btnOK);
  EXPECT_EQ(settings.PartSize, "1024");
  EXPECT_EQ(ReadIniValue(ini, "Record", "PartSize", "?"), "1024");
}

TEST_F(OptionDialog, CancelAndEscapeLeaveSettingsAndFile) {
  ASSERT_TRUE(testsupport::WriteFile(ini, "[PlayList]\r\nAddSemFile=1\r\n"));
  const QByteArray before = testsupport::ReadFile(ini);
  settings = LoadPlayerSettings(ini, app);
  Open();
  Click(dialog->cgPlayListItems[6]);
  Click(dialog->btnClose);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(settings.AddSemFile);
  EXPECT_FALSE(settings.AddAllFile);
  Open();
  EXPECT_FALSE(dialog->cgPlayListItems[6]->isChecked()) << "shown again from the record";
  Click(dialog->cgPlayListItems[6]);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(settings.AddAllFile);
  EXPECT_EQ(testsupport::ReadFile(ini), before);
}

// The recorder may switch compression on and lower the size in memory: the
// dialog shows those values and OK writes them.
TEST_F(OptionDialog, ShowsAndWritesTheValuesTheRecorderChanged) {
  settings = LoadPlayerSettings(ini, app);
  settings.IsCompress = true;
  settings.IsPart = true;
  settings.PartSize = "300";
  Open();
  EXPECT_TRUE(dialog->chkCompress->isChecked());
  EXPECT_EQ(dialog->edtSize->text(), "300");
  EXPECT_TRUE(dialog->edtSize->isEnabled());
  Click(dialog->btnOK);
  EXPECT_EQ(ReadIniValue(ini, "Record", "PartSize", "?"), "300");
  EXPECT_EQ(ReadIniValue(ini, "Record", "IsCompress", "?"), "1");

  settings.PartSize = "12.5";
  Open();
  Click(dialog->btnOK);
  EXPECT_EQ(ReadIniValue(ini, "Record", "PartSize", "?"), "1024");
}

// A settings file that cannot be written is told; the dialog stays open
// and the values copied from it stay in force.
TEST_F(OptionDialog, RefusedWriteIsShownAndKeepsTheDialogOpen) {
  ini = app + "locked/System.ini";
  QDir().mkpath(ini); // a folder where the file should be
  Open();
  Click(dialog->cgPlayListItems[1]);
  QString told;
  WhenShown<QMessageBox>([&](QMessageBox *box) {
    told = box->text();
    box->accept();
  });
  Click(dialog->btnOK);
  EXPECT_FALSE(told.isEmpty());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(settings.ClearListWhenExit);
  Click(dialog->btnClose);
}

// A file of the MIME store that cannot be written is told by name; the
// dialog stays open.
TEST_F(OptionDialog, RefusedAssociationIsShownAndKeepsTheDialogOpen) {
  XdgSandbox xdg;
  ASSERT_TRUE(QFile::copy("/usr/bin/true", app + "KxPlayer"));
  ASSERT_TRUE(testsupport::WriteFile(
      app + "SysAsso.dll",
      "<L><T><FileExt>.mpg</FileExt><FileDesc></FileDesc><FileKind>视频</FileKind>"
      "<FileIco></FileIco></T></L>"));
  const QString blocked = xdg.Config() + "/mimeapps.list";
  ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the file should be
  Open();
  dialog->tvAssoFile->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
  QString told;
  WhenShown<QMessageBox>([&](QMessageBox *box) {
    told = box->text();
    box->accept();
  });
  Click(dialog->btnOK);
  EXPECT_EQ(told, "cannot write " + blocked);
  EXPECT_TRUE(dialog->isVisible());
  Click(dialog->btnClose);
}

TEST_F(OptionDialog, FolderButtonsPickAFolderOrKeepTheText) {
  Open();
  dialog->PageCtrl->setCurrentIndex(2);
  const QString chosen = dir.path() + "/pick me";
  QDir().mkpath(chosen);
  QString caption;
  WhenShown<QFileDialog>([&](QFileDialog *picker) {
    caption = picker->windowTitle();
    // The folder itself, nothing selected inside it: the dialog's file
    // model fills in on the side, so a selection could arrive late.
    picker->setDirectory(chosen);
    QMetaObject::invokeMethod(picker, "accept");
  });
  Click(dialog->btnCompressDir);
  EXPECT_EQ(caption, "请选择一个存放压缩文件的目录：");
  EXPECT_EQ(dialog->edtCompressDir->text(), chosen + "/");

  const QString before = dialog->edtCaptureDir->text();
  WhenShown<QFileDialog>([&](QFileDialog *picker) {
    caption = picker->windowTitle();
    picker->reject();
  });
  Click(dialog->btnCaptureDir);
  EXPECT_EQ(caption, "请选择一个抓图目录：");
  EXPECT_EQ(dialog->edtCaptureDir->text(), before);
  Click(dialog->btnClose);
}

// The test devices (VIDORA_TEST_DEVICES=1): their formats, their controls,
// and a format choice that outlives "取消".
TEST_F(OptionDialog, DevicePageOnTheTestDevices) {
  Open();
  WaitDevices();
  dialog->PageCtrl->setCurrentIndex(1);
  ASSERT_GE(dialog->cmbVideoCapFilter->count(), 1);
  EXPECT_EQ(dialog->cmbVideoCapFilter->itemText(0), "Test Camera");
  EXPECT_EQ(dialog->cmbVideoCapFilter->currentIndex(), 0);
  EXPECT_EQ(dialog->cmbAudioCapFilter->itemText(0), "Test Microphone");
  for (int i = 0; i < dialog->cmbAudioCapFilter->count(); ++i)
    EXPECT_FALSE(dialog->cmbAudioCapFilter->itemText(i).contains("Monitor"))
        << "an output's monitor is no microphone";
  EXPECT_TRUE(dialog->HasCaptureDevices());

  ASSERT_GE(dialog->cmbVideoFormat->count(), 2);
  EXPECT_TRUE(dialog->cmbVideoFormat->itemText(0).contains("640×480"))
      << dialog->cmbVideoFormat->itemText(0).toStdString();
  // None chosen until the user picks one (-1): the combo names the format
  // each device keeps, and no caps are forced.
  EXPECT_EQ(dialog->cmbVideoFormat->currentIndex(), -1);
  EXPECT_EQ(dialog->cmbVideoFormat->placeholderText(), "设备自身格式：640×480 YUY2 25fps");
  EXPECT_EQ(dialog->VideoCaps(), "");
  EXPECT_GE(dialog->cmbAudioFormat->count(), 1);
  EXPECT_EQ(dialog->cmbAudioFormat->currentIndex(), -1);
  EXPECT_EQ(dialog->cmbAudioFormat->placeholderText(), "设备自身格式：44100Hz S16LE 立体声");
  EXPECT_EQ(dialog->AudioCaps(), "");
  EXPECT_EQ(dialog->cmbAudioInput->count(), 0) << "the test microphone has no ports";
  EXPECT_EQ(dialog->cmbAudioInput->currentIndex(), -1);
  EXPECT_FALSE(dialog->ApplyAudioInput());
  // The same as the capture commands get it.
  const TCaptureChoice chosen = dialog->CaptureChoice();
  EXPECT_TRUE(chosen.available);
  EXPECT_EQ(chosen.video.name, "Test Camera");
  EXPECT_EQ(chosen.audio.name, "Test Microphone");
  EXPECT_EQ(chosen.videoCaps, dialog->VideoCaps());
  EXPECT_EQ(chosen.audioCaps, dialog->AudioCaps());
  EXPECT_TRUE(chosen.audioPort.isEmpty()) << "no input to choose";

  // The camera's picture controls open in the sliders dialog.
  ASSERT_TRUE(dialog->btnVideoPro->isEnabled());
  EXPECT_FALSE(dialog->btnAudioPro->isEnabled());
  int sliders = 0;
  QString caption;
  WhenShown<TFrmDeviceControls>([&](TFrmDeviceControls *controls) {
    sliders = controls->ControlCount();
    caption = controls->windowTitle();
    controls->reject();
  });
  Click(dialog->btnVideoPro);
  EXPECT_GT(sliders, 0);
  EXPECT_EQ(caption, "视频属性");

  // Another format chosen, then "取消": the choice stays for the run.
  QSignalSpy changed(dialog.get(), &TFrmOption::CaptureChoiceChanged);
  dialog->cmbVideoFormat->setCurrentIndex(1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(dialog->CaptureChoice().videoCaps, dialog->VideoDevice().formats[1].caps);
  EXPECT_EQ(dialog->cmbVideoFormat->toolTip(), dialog->cmbVideoFormat->itemText(1));
  Click(dialog->btnClose);
  Open();
  EXPECT_EQ(dialog->cmbVideoFormat->currentIndex(), 1);
  EXPECT_EQ(dialog->VideoCaps(), dialog->VideoDevice().formats[1].caps);
  EXPECT_FALSE(QFile::exists(ini));
  Click(dialog->btnClose);
}

TEST_F(OptionDialog, DevicePageWithoutDevices) {
  const QByteArray saved = qgetenv("VIDORA_TEST_DEVICES");
  qunsetenv("VIDORA_TEST_DEVICES");
  Open();
  WaitDevices();
  qputenv("VIDORA_TEST_DEVICES", saved);
  for (QComboBox *c : {dialog->cmbVideoFormat, dialog->cmbAudioFormat, dialog->cmbAudioInput})
    EXPECT_EQ(c->currentIndex(), -1);
  if (dialog->cmbVideoCapFilter->count() == 0) { // no camera on this machine
    EXPECT_FALSE(dialog->HasCaptureDevices());
    EXPECT_FALSE(dialog->btnVideoPro->isEnabled());
    EXPECT_TRUE(dialog->VideoDevice().IsNull());
    EXPECT_EQ(dialog->VideoCaps(), "");
  }
  Click(dialog->btnOK);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(QFile::exists(ini)) << "the dialog works without devices";
}

// The association page over the user's XDG MIME store.
TEST_F(OptionDialog, AssociationPageTicksPerTypeAndAppliesOnOk) {
  XdgSandbox xdg;
  ASSERT_TRUE(QFile::copy("/usr/bin/true", app + "KxPlayer"));
  QDir().mkpath(app + "Ico");
  ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "Ico/mpegvideo.png", app + "Ico/m.png"));
  auto type = [](const char *ext, const char *kind) {
    return QByteArray("<T><FileExt>") + ext + "</FileExt><FileDesc></FileDesc><FileKind>" + kind +
           "</FileKind><FileIco>m.png</FileIco></T>";
  };
  ASSERT_TRUE(testsupport::WriteFile(app + "SysAsso.dll", "<L>" + type(".mpg", "Mpeg 视频") +
                                                              type(".avi", "视频") +
                                                              type(".mpeg", "Mpeg 视频") + "</L>"));
  Open();
  dialog->PageCtrl->setCurrentIndex(3);
  QTreeWidget *tree = dialog->tvAssoFile;
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem *mpeg = tree->topLevelItem(0);
  ASSERT_EQ(mpeg->childCount(), 2);
  EXPECT_EQ(mpeg->text(0), "Mpeg 视频");
  EXPECT_EQ(mpeg->child(1)->text(0), ".mpeg");
  EXPECT_FALSE(mpeg->child(0)->icon(0).isNull());

  // .mpg and .mpeg share video/mpeg: ticking one ticks both.
  mpeg->child(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(mpeg->child(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(mpeg->checkState(0), Qt::Checked);
  EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
  Click(dialog->btnOK);
  EXPECT_EQ(XdgDefault("video/mpeg"), TFileAssociations::DesktopId);
  EXPECT_NE(XdgDefault("video/x-msvideo"), TFileAssociations::DesktopId);

  // Shown ticked again; OK without visiting the page keeps them.
  Open();
  EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
  Click(dialog->btnOK);
  EXPECT_EQ(XdgDefault("video/mpeg"), TFileAssociations::DesktopId);

  Open();
  dialog->PageCtrl->setCurrentIndex(3);
  Click(dialog->btnAssoFileSelAll);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->checkState(0), Qt::Checked);
  Click(dialog->btnAssoFileSelNo);
  EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
  Click(dialog->btnOK);
  EXPECT_NE(XdgDefault("video/mpeg"), TFileAssociations::DesktopId);
}

} // namespace
