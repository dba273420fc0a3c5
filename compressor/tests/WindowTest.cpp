// TFrmCompress driven as a user would: controls, dialogs answered by the test,
// the real adapter behind the start button.
#include "CompressorTestSupport.h"
#include "TFrmCompress.h"
#include "TSmallDisk.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace compressortest;

namespace {

// Waits (on a timer, inside the dialog's own loop) for a modal dialog of type
// T and hands it to answer. Returns a flag that tells whether it was seen.
template <typename T> std::shared_ptr<bool> AnswerNext(std::function<void(T *)> answer) {
  // Shared between the caller and the timer's lambda, so the caller can still read it after this
  // function has returned and the lambda has done its work. It stays false for as long as no
  // matching dialog comes up.
  auto seen = std::make_shared<bool>(false);
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, seen, answer] {
    // Only the topmost modal widget is looked at, and one of another type is passed over while
    // polling goes on. That is why a wait for a message box can be armed while a file dialog is
    // still open.
    if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
      // Stopped before answer runs, because answer may open a further dialog with its own event
      // loop. A timer still ticking in that loop could answer the same dialog again.
      timer->stop();
      timer->deleteLater();
      *seen = true;
      answer(dialog);
    }
  });
  // The timer fires only while an event loop runs, and the click that opens a dialog doesn't
  // return until the dialog closes. So AnswerNext has to be called before that click, and the
  // dialog's own loop then drives the timer.
  timer->start(20);
  return seen;
}

// Types a name into a file dialog's name field, as a user would.
void TypeFileName(QFileDialog *dialog, const QString &name) {
  // This is the object name Qt's own file dialog gives its name field. A failed ASSERT leaves only
  // this helper; the calling lambda carries on.
  auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
}

// Clicks OK on the next message box and remembers its text.
std::shared_ptr<bool> AnswerMessage(QString &text) {
  // text is held by reference, so the caller's string must live until the box has been answered.
  return AnswerNext<QMessageBox>([&text](QMessageBox *box) {
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
}

// Keeps one window and a scratch folder for each test. Open builds and shows the window, Get
// reaches its controls by object name, and WaitStatus follows a job through the text of the status
// line.
class CompressWindow : public ::testing::Test {
protected:
  void Open(const QStringList &args, const QString &encoder = ProducerPath()) {
    Window = std::make_unique<TFrmCompress>(args);
    // Has to come after the constructor, whose FormCreate sets the default path, and stands before
    // show(), which queues a job handed over in args.
    Window->SetEncoderPath(encoder);
    Window->show();
  }
  // EXPECT rather than ASSERT, since a function that returns a value can't use ASSERT. A misspelt
  // name is reported, and the null pointer still goes back to the caller.
  template <typename T> T *Get(const char *name) {
    T *child = Window->findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QString Status() { return Get<QLabel>("lblInfo")->text(); }
  // The whole text must match, so a progress text on the way doesn't end the wait.
  bool WaitStatus(const QString &text, int ms = 120000) {
    return testsupport::WaitFor([&] { return Status() == text; }, ms);
  }

  // Declared before Window and therefore destroyed after it: the window and its job are gone
  // before the folder is removed.
  QTemporaryDir Dir;
  std::unique_ptr<TFrmCompress> Window;
};

} // namespace

TEST_F(CompressWindow, StartsEmptyWithItsTexts) {
  // A source without a target must not count as a job, so both fields are expected to stay empty.
  Open({"/only/one/argument.avi"});
  // Lets the event loop run, so that a start queued by mistake would show in the checks below.
  QTest::qWait(50);
  EXPECT_EQ(Window->windowTitle(), "视频压缩器");
  EXPECT_EQ(Window->size(), QSize(570, 149));
  EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
  EXPECT_TRUE(Get<QLineEdit>("edtSrc")->text().isEmpty());
  EXPECT_TRUE(Get<QLineEdit>("edtDes")->text().isEmpty());
  EXPECT_EQ(Get<QPushButton>("btnSrc")->text(), "打开");
  EXPECT_EQ(Get<QPushButton>("btnDes")->text(), "保存");
  EXPECT_EQ(Get<QPushButton>("btnStart")->text(), "压缩");
  EXPECT_EQ(Get<QCheckBox>("chkDelFile")->text(), "压缩完成后删除原文件");
  EXPECT_FALSE(Get<QCheckBox>("chkDelFile")->isChecked());
  EXPECT_EQ(Status(), "压缩停止");
  EXPECT_EQ(Get<QSystemTrayIcon>("TrayIcon")->toolTip(), "视频压缩机");
  // The caption labels have no object names, so they are looked for by their text among all
  // labels.
  QStringList labels;
  for (const QLabel *l : Window->findChildren<QLabel *>())
    labels << l->text();
  EXPECT_TRUE(labels.contains("源  文  件："));
  EXPECT_TRUE(labels.contains("压缩文件："));
  EXPECT_TRUE(labels.contains("压缩状态："));
}

TEST_F(CompressWindow, MissingEncoderOrSourceIsToldAndTheWindowStays) {
  const QString source = Dir.filePath("in.avi");
  ASSERT_TRUE(testsupport::WriteFile(source, "x"));
  struct Case {
    const char *name;
    QString encoder;
    QString source;
    QString message;
  };
  // Each case breaks one thing only: the first has a source that exists, the second the real
  // encoder. The message therefore tells which check answered.
  const Case cases[] = {
      {"encoder missing", Dir.filePath("Tools/producer"), source, "压缩工具不存在！"},
      {"source missing", ProducerPath(), Dir.filePath("none.avi"), "原文件不存在！"},
  };
  for (const Case &c : cases) {
    // Handed over with -E: the message still comes and the window stays open.
    QString text;
    // Armed before Open, because the queued start shows its box from within the wait below, and
    // that wait can't go on until the box is closed.
    auto seen = AnswerMessage(text);
    Open({c.source, Dir.filePath("out.rm"), "-E", "-D"}, c.encoder);
    ASSERT_TRUE(testsupport::WaitFor([&] { return *seen; }, 10000)) << c.name;
    EXPECT_EQ(text, c.message) << c.name;
    // Time for a close caused by -E to happen, if there were one. The window stays because
    // AutoExit is read only in JobFinished, which a refused job doesn't reach.
    QTest::qWait(50);
    EXPECT_TRUE(Window->isVisible()) << c.name;
    EXPECT_FALSE(Window->isMinimized()) << c.name;
    // The check fails before btnStartClick touches the status line or the button, so both are as
    // they were at the start.
    EXPECT_EQ(Status(), "压缩停止") << c.name;
    EXPECT_TRUE(Get<QPushButton>("btnStart")->isEnabled()) << c.name;
    EXPECT_TRUE(QFileInfo::exists(source)) << c.name;
  }
}

TEST_F(CompressWindow, ManualJobThroughTheDialogsWithProgress) {
  const QString source = Dir.filePath("Holiday Video.AVI");
  ASSERT_TRUE(MakeVideo(source, "mpeg1", 30, 640, 480));
  const QString target = Dir.filePath("Holiday.rm");
  ASSERT_TRUE(testsupport::WriteFile(target, "old")); // the save dialog asks before overwriting
  Open({});

  auto opened = AnswerNext<QFileDialog>([&](QFileDialog *d) {
    EXPECT_EQ(d->objectName(), "OpenDlg");
    // Every kind the encoder reads, the first filter showing MP4 and Matroska too.
    const QStringList filters = d->nameFilters();
    // Inside the lambda a failed ASSERT leaves just the lambda, with the dialog still open.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith("*.avi;*.mpg;*.mpeg;*.dat;")) << filters[0].toStdString();
    // The first form looks in the label before the bracket, the second in the pattern list inside
    // it. The separators on both sides keep a longer extension from matching.
    for (const char *kind : {";*.mp4;", ";*.mkv;", " *.mp4 ", " *.mkv "})
      EXPECT_TRUE(filters[0].contains(kind)) << kind;
    EXPECT_EQ(filters[1], "*.* (*)");
    TypeFileName(d, source);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog *>(d)->accept();
  });
  QTest::mouseClick(Get<QPushButton>("btnSrc"), Qt::LeftButton);
  // The click returns only after the dialog has closed, so the flag is final here and needs no
  // wait.
  ASSERT_TRUE(*opened);
  EXPECT_EQ(Get<QLineEdit>("edtSrc")->text(), source);

  QString question;
  auto saved = AnswerNext<QFileDialog>([&](QFileDialog *d) {
    EXPECT_EQ(d->objectName(), "SaveDlg");
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->defaultSuffix(), "rm");
    EXPECT_EQ(d->nameFilters(), QStringList({"*.rm (*.rm)"}));
    EXPECT_TRUE(d->isSizeGripEnabled());
    // "Holiday" becomes "Holiday.rm" through the default suffix. That file already exists with
    // "old" in it, which is what brings up the overwrite question.
    TypeFileName(d, Dir.filePath("Holiday")); // the default extension is added
    // Armed before accept(), because the question is asked from inside that call.
    AnswerNext<QMessageBox>([&](QMessageBox *box) {
      question = box->text();
      box->button(QMessageBox::Yes)->click();
    });
    static_cast<QDialog *>(d)->accept();
  });
  QTest::mouseClick(Get<QPushButton>("btnDes"), Qt::LeftButton);
  ASSERT_TRUE(*saved);
  EXPECT_FALSE(question.isEmpty()) << "no question before overwriting";
  EXPECT_EQ(Get<QLineEdit>("edtDes")->text(), target);

  // A real click is needed: DeleteSource follows the clicked signal, which setChecked() doesn't
  // emit.
  QTest::mouseClick(Get<QCheckBox>("chkDelFile"), Qt::LeftButton);
  QTest::mouseClick(Get<QPushButton>("btnStart"), Qt::LeftButton);
  // btnStartClick runs inside the mouse click, so the button, the window state and the first
  // status text can be checked at once.
  EXPECT_FALSE(Get<QPushButton>("btnStart")->isEnabled());
  EXPECT_TRUE(Window->isMinimized());
  EXPECT_TRUE(Status().startsWith("正在压缩。。。"));

  // The window keeps working while the encoder runs: the status and the tray
  // hint show the percentage.
  QStringList statuses, hints;
  // The condition also collects samples: each poll notes a status or hint not seen before, until
  // the final text appears.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        if (!statuses.contains(Status()))
          statuses << Status();
        const QString hint = Get<QSystemTrayIcon>("TrayIcon")->toolTip();
        if (!hints.contains(hint))
          hints << hint;
        return Status() == "压缩完成";
      },
      120000));
  // One text with digits is enough, as how many percentages are caught depends on the encoder's
  // speed. The text shown before a percentage is known doesn't match.
  EXPECT_TRUE(statuses.filter(QRegularExpression("^正在压缩。。。[0-9]+%$")).size() >= 1)
      << statuses.join('|').toStdString();
  EXPECT_TRUE(hints.filter(QRegularExpression("^视频压缩机 - 正在压缩。。。[0-9]+%$")).size() >= 1)
      << hints.join('|').toStdString();
  // JobFinished sets the status, the hint, the button and the window in one go, so once the final
  // status is seen the others can be checked without waiting.
  EXPECT_EQ(Get<QSystemTrayIcon>("TrayIcon")->toolTip(), "视频压缩机");
  EXPECT_TRUE(Get<QPushButton>("btnStart")->isEnabled());
  EXPECT_FALSE(Window->isMinimized());
  EXPECT_TRUE(Window->isVisible());
  EXPECT_FALSE(QFileInfo::exists(source));
  EXPECT_EQ(Probe(target).Format, "rm");
}

TEST_F(CompressWindow, FailedJobKeepsTheSourceAndAnotherJobCanFollow) {
  const QString bad = Dir.filePath("notes.avi");
  ASSERT_TRUE(testsupport::WriteFile(bad, "not a video"));
  const QString target = Dir.filePath("out.rm");
  ASSERT_TRUE(testsupport::WriteFile(target, "old"));
  Open({});
  Get<QLineEdit>("edtSrc")->setText(bad);
  Get<QLineEdit>("edtDes")->setText(target);
  // Ticked once for both jobs: the failed one must keep its source all the same, and the good one
  // must delete it.
  QTest::mouseClick(Get<QCheckBox>("chkDelFile"), Qt::LeftButton);
  QTest::mouseClick(Get<QPushButton>("btnStart"), Qt::LeftButton);
  ASSERT_TRUE(WaitStatus("压缩时发生错误，压缩停止（源文件不是可以压缩的视频文件）"));
  EXPECT_EQ(Window->ExitStatus(), 2);
  EXPECT_TRUE(QFileInfo::exists(bad));
  // The old target is replaced only after a finished encoding, so a failed job leaves its content
  // alone.
  EXPECT_EQ(testsupport::ReadFile(target), "old");
  EXPECT_FALSE(Window->isMinimized());
  EXPECT_TRUE(Get<QPushButton>("btnStart")->isEnabled());

  const QString good = Dir.filePath("good.mpg");
  ASSERT_TRUE(MakeVideo(good, "mpg", 2));
  // Only the source changes. The target field still names out.rm, so this job replaces the "old"
  // file.
  Get<QLineEdit>("edtSrc")->setText(good);
  QTest::mouseClick(Get<QPushButton>("btnStart"), Qt::LeftButton);
  ASSERT_TRUE(WaitStatus("压缩完成"));
  // The exit status describes the last job, so the 2 of the failed one is gone.
  EXPECT_EQ(Window->ExitStatus(), 0);
  EXPECT_FALSE(QFileInfo::exists(good)); // the check box is still set
  EXPECT_EQ(Probe(target).Format, "rm");
}

// Covers a lower-case switch, mixed-case extensions and a space in the names, all in one
// handed-over job.
TEST_F(CompressWindow, HandedOverJobWithLowerCaseSwitchRunsAndCloses) {
  const QString source = Dir.filePath("Rec 20260101.Avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 2));
  const QString target = Dir.filePath("Rec 20260101.RM");
  Open({source, target, "-e"});
  // FormShow fills the fields during show() and only queues the start, so they can be read without
  // waiting.
  EXPECT_EQ(Get<QLineEdit>("edtSrc")->text(), source);
  EXPECT_EQ(Get<QLineEdit>("edtDes")->text(), target);
  // The check box does not show a -D of the command line.
  EXPECT_FALSE(Get<QCheckBox>("chkDelFile")->isChecked());
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Window->isVisible(); }, 120000));
  // Closing hides the window but doesn't destroy it, so its last status can still be read.
  EXPECT_EQ(Status(), "压缩完成");
  EXPECT_EQ(Probe(target).Format, "rm");
  EXPECT_TRUE(QFileInfo::exists(source)); // no -D
}

TEST_F(CompressWindow, TrayClickRestoresAndRestoringDoesNotRepeatTheJob) {
  const QString source = Dir.filePath("in.avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 2));
  const QString target = Dir.filePath("out.rm");
  // Without -E the window comes back at the end of the job instead of closing.
  Open({source, target});
  ASSERT_TRUE(WaitStatus("压缩完成"));
  // With the target gone, a file of that name later on can only come from a second run.
  ASSERT_TRUE(QFile::remove(target));
  Window->showMinimized();
  QTest::qWait(50);
  // The signal is emitted by hand, so the test doesn't depend on a notification area to click in.
  emit Get<QSystemTrayIcon>("TrayIcon")->activated(QSystemTrayIcon::Trigger);
  QTest::qWait(50);
  EXPECT_FALSE(Window->isMinimized());
  // hide() and show() cause a show event that is not spontaneous, the kind that reaches FormShow.
  // Only m_argsTaken then keeps the job from being queued again.
  Window->hide();
  Window->show();
  QTest::qWait(300);
  EXPECT_EQ(Status(), "压缩完成");
  EXPECT_FALSE(QFileInfo::exists(target)) << "the handed-over job ran a second time";
}

TEST_F(CompressWindow, ClosingDuringAJobStopsTheEncoder) {
  const QString source = Dir.filePath("long.mpg");
  ASSERT_TRUE(MakeVideo(source, "mpeg1", 40, 640, 480));
  const QString target = Dir.filePath("long.rm");
  // With -D, a source that survives shows that a stopped job doesn't delete it.
  Open({source, target, "-D"});
  // A percentage in the status means the encoder is at work, so the close below really interrupts
  // it.
  ASSERT_TRUE(testsupport::WaitFor([&] { return Status().endsWith('%'); }, 60000));
  ASSERT_NE(Status(), "压缩完成");
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(QFileInfo::exists(source));
  EXPECT_FALSE(QFileInfo::exists(target));
  // Apart from the source nothing may remain, so a partial output under another name would fail
  // here too.
  EXPECT_EQ(OtherFiles(Dir.path(), {"long.mpg"}), QStringList());
}

// FormShow clears AutoExit, so this test guards that restoring from the tray doesn't go through
// it. Otherwise the window would stay open at the end of an -E job.
TEST_F(CompressWindow, RestoringDuringAHandedOverJobStillClosesAtTheEnd) {
  const QString source = Dir.filePath("long.mpg");
  ASSERT_TRUE(MakeVideo(source, "mpeg1", 30, 640, 480));
  const QString target = Dir.filePath("long.rm");
  Open({source, target, "-E"});
  ASSERT_TRUE(testsupport::WaitFor([&] { return Status().endsWith('%'); }, 60000));
  EXPECT_TRUE(Window->isMinimized());
  emit Get<QSystemTrayIcon>("TrayIcon")->activated(QSystemTrayIcon::Trigger);
  QTest::qWait(20);
  EXPECT_FALSE(Window->isMinimized());
  // The window answers while the encoder runs.
  EXPECT_FALSE(Get<QPushButton>("btnStart")->isEnabled());
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Window->isVisible(); }, 120000));
  EXPECT_EQ(Status(), "压缩完成");
  EXPECT_EQ(Probe(target).Format, "rm");
}

// The status line says which fault ended a job, on a real small file system
// that is read-only or full (before the job or while it writes), and the
// program's exit status follows; nothing is left on the target's disk.
TEST_F(CompressWindow, FailedJobSaysWhichFaultItWas) {
  if (!TSmallDisk::Available())
    GTEST_SKIP() << "a private mount needs root";
  const QString video = Dir.filePath("clip.avi");
  ASSERT_TRUE(MakeVideo(video, "avi", 4));
  const QString text = Dir.filePath("notes.avi");
  ASSERT_TRUE(testsupport::WriteFile(text, "not a video"));
  enum class TDisk { Roomy, ReadOnly, FullBefore, FillsUp };
  const QString failed = "压缩时发生错误，压缩停止";
  const struct {
    const char *name;
    QString source;
    TDisk disk;
    QString status;
    int exit;
  } cases[] = {
      {"not media", text, TDisk::Roomy, failed + "（源文件不是可以压缩的视频文件）", 2},
      {"read-only target folder", video, TDisk::ReadOnly, failed + "（无法写入压缩文件所在的文件夹）",
       3},
      {"disk full before the job", video, TDisk::FullBefore, failed + "（磁盘空间不足）", 4},
      {"disk full while it writes", video, TDisk::FillsUp, failed + "（磁盘空间不足）", 4},
  };
  for (const auto &c : cases) {
    // FillsUp gets 48 * 1024 = 49152, the other cases 4 << 20 = 4194304. The small disk has room
    // for the job to begin but not for its result.
    TSmallDisk disk(c.disk == TDisk::FillsUp ? 48 * 1024 : 4 << 20);
    ASSERT_TRUE(disk.Mounted()) << c.name;
    if (c.disk == TDisk::FullBefore) {
      ASSERT_TRUE(disk.Fill()) << c.name;
    }
    if (c.disk == TDisk::ReadOnly) {
      ASSERT_TRUE(disk.SetReadOnly(true)) << c.name;
    }
    Open({});
    Get<QLineEdit>("edtSrc")->setText(c.source);
    Get<QLineEdit>("edtDes")->setText(disk.Path() + "out.rm");
    QTest::mouseClick(Get<QPushButton>("btnStart"), Qt::LeftButton);
    ASSERT_TRUE(WaitStatus(c.status)) << c.name << ": " << Status().toStdString();
    EXPECT_EQ(Window->ExitStatus(), c.exit) << c.name;
    EXPECT_TRUE(QFileInfo::exists(c.source)) << c.name;
    // Only the disk filled beforehand holds a file of its own, the filler; on the others the
    // folder must be empty.
    const QStringList filler = c.disk == TDisk::FullBefore ? QStringList{"filler"} : QStringList{};
    EXPECT_EQ(OtherFiles(disk.Path(), {}), filler) << c.name;
    // The window belongs to the fixture and would outlive disk, which goes at the end of this
    // round. It is destroyed first, so that nothing of it still uses the mount.
    Window.reset();
  }
}
