// Each shipped skin rendered offscreen on the player's own windows and
// measured: text at 4.5:1 and icons and box outlines at 3:1 against the
// surface they are drawn on (menus plain and highlighted, the menu bar, the
// info bar, the toolbar, the status bar's links, the playlist, the options
// dialog); and the
// unskinned look readable again after a skin.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "Contrast.h"
#include "TAdTickerBar.h"
#include "TFrmOption.h"
#include "TMediaGraph.h"
#include "TestSupport.h"
#include "TestWindow.h"

namespace {

using testsupport::DrawnContrast;
using testsupport::WaitFor;

constexpr double kText = 4.5, kIcon = 3.0;

// What the screen shows of a widget: rendered from its window, so what is
// behind a transparent widget is there too.
QImage Shot(QWidget *w, const QRect &r = {}) {
  QWidget *top = w->window();
  const QRect part = r.isNull() ? w->rect() : r;
  return top->grab(QRect(w->mapTo(top, part.topLeft()), part.size()))
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// An icon as a widget draws it on the colour behind it.
double IconContrast(const QIcon &icon, QIcon::Mode mode, QColor background) {
  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(background);
  QPainter p(&img);
  p.drawPixmap(2, 2, icon.pixmap(16, 16, mode));
  p.end();
  return DrawnContrast(img, background);
}

class SkinContrast : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    QDir().mkpath(win.app.filePath("Skins"));
    for (const QFileInfo &fi : QDir(testsupport::BinDir() + "Skins").entryInfoList(QDir::Files))
      ASSERT_TRUE(QFile::copy(fi.filePath(), win.app.filePath("Skins/" + fi.fileName())));
    ASSERT_TRUE(testsupport::MakeMediaFile(media.filePath("clip.avi"), "avi", 30, 320, 240));
  }
  QAction *SkinItem(const QString &name) {
    for (QAction *a : win.w->findChild<QMenu *>("mnuViewSkin")->actions())
      if (a->text() == name)
        return a;
    return nullptr;
  }
  void Need(const std::string &what, double got, double need) {
    if (got < need)
      failures.push_back(what + ": " + std::to_string(got) + " < " + std::to_string(need));
  }

  // The surfaces of the main window and the options dialog under the skin now.
  void Measure(const std::string &skin) {
    TFrmMain &w = *win.w;
    // Menus, with "播放文件" offered (paused) and an item without a picture.
    QMenu *menu = w.findChild<QMenu *>("mnuPlay");
    QAction *play = w.Action("actPlayPlay"), *desktop = w.Action("actPlayDesktop");
    ASSERT_TRUE(play->isEnabled());
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 3000));
    for (const bool lit : {false, true}) {
      const std::string state = skin + (lit ? " highlighted " : " ");
      menu->setActiveAction(lit ? desktop : nullptr);
      Need(state + "menu text", DrawnContrast(Shot(menu, menu->actionGeometry(desktop))), kText);
      menu->setActiveAction(lit ? play : nullptr);
      const QImage item = Shot(menu, menu->actionGeometry(play));
      Need(state + "menu icon ▶",
           IconContrast(play->icon(), lit ? QIcon::Active : QIcon::Normal,
                        testsupport::Background(item)),
           kIcon);
    }
    menu->hide();
    QMenuBar *bar = w.menuBar();
    Need(skin + " menu bar",
         DrawnContrast(Shot(bar, bar->actionGeometry(bar->actions().constFirst()))), kText);
    // The info bar's time.
    Need(skin + " info bar", DrawnContrast(Shot(w.findChild<QLabel *>("lblInfoCurTime"))), kText);
    // The toolbar, wide enough for the captions: every picture, and a caption.
    auto *tools = w.findChild<QToolBar *>("tbControl");
    for (QAction *a : tools->actions()) {
      auto *b = qobject_cast<QToolButton *>(tools->widgetForAction(a));
      if (!b || !a->isVisible() || !a->isEnabled() || a->icon().isNull())
        continue;
      Need(skin + " toolbar icon " + a->objectName().toStdString(),
           IconContrast(a->icon(), QIcon::Normal, testsupport::Background(Shot(b))), kIcon);
    }
    auto *open = qobject_cast<QToolButton *>(tools->widgetForAction(w.Action("actFileOpen")));
    EXPECT_EQ(open->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    const QRect caption = open->rect().adjusted(open->iconSize().width() + 8, 0, 0, 0);
    Need(skin + " toolbar caption", DrawnContrast(Shot(open, caption)), kText);
    // The link ticker's green on the status bar.
    TAdTickerBar *ticker = w.AdTicker();
    ticker->tmrSP.stop();
    QLabel *link = ticker->AdPanes.constFirst();
    // Held in view on the laid-out bar (it would scroll on).
    link->parentWidget()->setGeometry(w.statusBar()->rect());
    link->move(10, 1);
    link->show(); // panes beyond the bar's ends are hidden
    Need(skin + " ticker link", DrawnContrast(Shot(link)), kText);
    // The playlist, a row plain and selected.
    auto *list = w.findChild<QTreeView *>("lvPL");
    list->clearSelection();
    const QModelIndex row = list->model()->index(0, 1);
    Need(skin + " playlist", DrawnContrast(Shot(list->viewport(), list->visualRect(row))), kText);
    list->setCurrentIndex(row);
    Need(skin + " playlist selected", DrawnContrast(Shot(list->viewport(), list->visualRect(row))),
         kText);

    // The options dialog ("高级设置").
    TFrmOption *options = w.FrmOption();
    options->show();
    ASSERT_TRUE(WaitFor([&] { return options->isVisible(); }, 3000));
    auto *tabs = options->findChild<QTabWidget *>("PageCtrl");
    tabs->setCurrentIndex(0);
    QTest::qWait(20);
    for (int i = 0; i < tabs->count(); ++i)
      Need(skin + " tab " + std::to_string(i),
           DrawnContrast(Shot(tabs->tabBar(), tabs->tabBar()->tabRect(i))), kText);
    auto *group = options->findChild<QGroupBox *>("cgPlayList");
    QStyleOptionGroupBox go;
    go.initFrom(group);
    go.text = group->title();
    go.subControls = QStyle::SC_GroupBoxLabel;
    const QRect title =
        group->style()->subControlRect(QStyle::CC_GroupBox, &go, QStyle::SC_GroupBoxLabel, group);
    Need(skin + " group title", DrawnContrast(Shot(group, title.adjusted(-2, -2, 2, 2))), kText);
    QCheckBox *box = group->findChild<QCheckBox *>();
    ASSERT_NE(box, nullptr);
    const bool was = box->isChecked();
    for (const bool ticked : {false, true}) {
      box->setChecked(ticked);
      QStyleOptionButton bo;
      bo.initFrom(box);
      const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &bo, box);
      const QImage whole = Shot(box);
      const QColor around = testsupport::Background(whole);
      Need(skin + (ticked ? " ticked box" : " unticked box outline"),
           DrawnContrast(whole.copy(mark), around), kIcon);
      Need(skin + " box text",
           DrawnContrast(
               Shot(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &bo, box))),
           kText);
    }
    box->setChecked(was);
    // Unavailable controls are exempt (they are meant to look so).
    for (QPushButton *b : options->findChildren<QPushButton *>())
      if (b->isVisible() && b->isEnabled())
        Need(skin + " button " + b->text().toStdString(), DrawnContrast(Shot(b)), kText);
    tabs->setCurrentWidget(options->findChild<QWidget *>("tsDir"));
    QTest::qWait(20);
    for (QLineEdit *e : options->findChildren<QLineEdit *>())
      if (e->isVisible() && e->isEnabled() && !e->text().isEmpty())
        Need(skin + " text box", DrawnContrast(Shot(e)), kText);
    tabs->setCurrentWidget(options->findChild<QWidget *>("tsAssoFile"));
    QTest::qWait(20);
    auto *types = options->findChild<QTreeWidget *>("tvAssoFile");
    if (types->topLevelItemCount() > 0)
      Need(skin + " file types",
           DrawnContrast(Shot(types->viewport(), types->visualItemRect(types->topLevelItem(0)))),
           kText);
    options->hide();
  }

  TTestWindow win;
  QTemporaryDir media;
  std::vector<std::string> failures;
};

TEST_F(SkinContrast, EverySkinIsReadableOnEverySurface) {
  TFrmMain &w = win.Start();
  w.resize(1100, 500);
  w.AddFileToList(media.filePath("clip.avi"), TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return w.Graph().State() == TMediaGraph::gsPlaying; }, 5000));
  w.Action("actPlayPause")->trigger();
  w.Action("actPlayPL")->trigger();
  ASSERT_TRUE(WaitFor([&] { return w.PlayListOpen(); }, 3000));
  ASSERT_TRUE(WaitFor([&] { return w.statusBar()->width() > 200; }, 3000));
  w.AdTicker()->ShowLinks({"新闻 http://127.0.0.1:9/news"});
  ASSERT_EQ(w.AdTicker()->AdPanes.size(), 1);
  for (const char *skin : {"默认界面", "夜幕", "晨光", "碧海"}) {
    ASSERT_NE(SkinItem(skin), nullptr) << skin;
    SkinItem(skin)->trigger();
    QTest::qWait(50);
    Measure(skin);
  }
  // Back to the unskinned look: the info bar is white on black again.
  SkinItem("默认界面")->trigger();
  QTest::qWait(50);
  auto *time = w.findChild<QLabel *>("lblInfoCurTime");
  const QImage shot = Shot(time);
  EXPECT_LT(testsupport::Luminance(testsupport::Background(shot)), 0.05) << "a black info bar";
  Need("默认界面 after a skin, info bar", DrawnContrast(shot), kText);
  for (const std::string &f : failures)
    ADD_FAILURE() << f;
}

} // namespace
