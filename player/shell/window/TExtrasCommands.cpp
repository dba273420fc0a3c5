/*
 * Adds the extra playback commands to the play menu and the video's context menu and passes them
 * to TPlaybackExtras, which holds the state. The constructor builds everything once. A triggered
 * action calls into m_extras; the Changed and ChaptersChanged signals then lead to ShowChanges and
 * ListChapters, which read the state afresh, so ticks, info text and the A-B band follow the
 * player and not the click. AddAction also records its actions in m_actions, where KeyDown looks
 * up keys handed to it. Build order matters: the picture menus are placed relative to the chapter
 * menu, and ShowChanges uses widgets and groups made before it.
 */
#include "TExtrasCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>

#include "TPlaybackExtras.h"
#include "UHttp.h"

// The A-B range as a band across the position bar's groove; the bar's mouse
// handling is left alone.
class TTrackRange final : public QWidget {
public:
  // As a child of the bar it lies over it, shares its coordinates and is deleted with it.
  explicit TTrackRange(QSlider &bar) : QWidget(&bar), m_bar(bar) {
    setObjectName(QStringLiteral("TrackBarABRange"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout manages this child, so it watches the bar's resize events to keep covering it.
    bar.installEventFilter(this);
    hide();
  }
  // Seconds of the bar; b < 0: only A is set (a thin mark).
  void SetRange(int a, int b) {
    m_a = a;
    m_b = b;
    // A negative A means that no range is set, and the band hides whatever B is.
    setVisible(a >= 0);
    setGeometry(m_bar.rect());
    // A new range usually leaves geometry and visibility as they were, so the repaint has to be
    // asked for.
    update();
  }
  int From() const { return m_a; }
  int To() const { return m_b; }

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Resize)
      setGeometry(m_bar.rect());
    // The event is only observed; returning true would keep the resize from the bar itself.
    return false;
  }
  void paintEvent(QPaintEvent *) override {
    // The groove's place depends on the style, so the option is filled from the bar's own values
    // and the style is asked for the rectangle.
    QStyleOptionSlider opt;
    opt.initFrom(&m_bar);
    opt.orientation = m_bar.orientation();
    opt.minimum = m_bar.minimum();
    opt.maximum = m_bar.maximum();
    const QRect groove =
        m_bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &m_bar);
    // Turns a bar value into a pixel along the groove. With a range of 0 to 200 and a groove 400
    // wide starting at 5, value 50 gives 100 + 5 = 105. Values beyond the range stop at the
    // groove's ends.
    auto x = [&](int v) {
      return QStyle::sliderPositionFromValue(opt.minimum, opt.maximum, v, groove.width()) +
             groove.left();
    };
    QPainter p(this);
    QColor band = palette().color(QPalette::Highlight);
    // Partly transparent, so the groove stays visible through the band.
    band.setAlpha(110);
    const int left = x(m_a);
    // With A alone the mark is 2 pixels wide; the same minimum below keeps a range visible whose
    // ends fall on one pixel.
    const int right = m_b >= 0 ? x(m_b) : left + 2;
    p.fillRect(QRect(left, groove.top(), qMax(2, right - left), groove.height()), band);
  }

private:
  QSlider &m_bar;
  int m_a = -1, m_b = -1;
};

TExtrasCommands::TExtrasCommands(const TPlaces &places, TPlaybackExtras &extras)
    : QObject(places.Window), m_places(places), m_extras(extras) {
  QMenu &play = *places.PlayMenu;
  play.addSeparator();
  BuildRateMenu(play);
  QAction *a = AddAction("actPlaySetA", "设置A点", "Ctrl+Shift+A");
  // The result is dropped, so setting A never opens a message box; setting B can.
  connect(a, &QAction::triggered, this, [this] { (void)m_extras.SetPointA(); });
  play.addAction(a);
  a = AddAction("actPlaySetB", "设置B点", "Ctrl+Shift+B");
  connect(a, &QAction::triggered, this, [this] {
    // A failure without a text stays silent; only one that carries a reason is shown.
    if (const TStatus st = m_extras.SetPointB(); !st && !st.Error().isEmpty())
      Refuse(st.Error());
  });
  play.addAction(a);
  a = AddAction("actPlayClearAB", "取消AB循环", "Ctrl+Shift+C");
  connect(a, &QAction::triggered, &m_extras, &TPlaybackExtras::ClearLoop);
  play.addAction(a);
  play.addSeparator();
  a = AddAction("actPlayNextFrame", "下一帧", ".");
  connect(a, &QAction::triggered, this, [this] { m_extras.StepFrame(true); });
  play.addAction(a);
  a = AddAction("actPlayPrevFrame", "上一帧", ",");
  connect(a, &QAction::triggered, this, [this] { m_extras.StepFrame(false); });
  play.addAction(a);
  play.addSeparator();
  BuildSyncMenu(play, "mnuPlayAudioSync", "音画同步", "actPlayAudioEarlier", "actPlayAudioLater",
                "actPlayAudioSyncReset", "Ctrl+Shift+Left", "Ctrl+Shift+Right");
  BuildSyncMenu(play, "mnuPlaySubtitleDelay", "字幕延迟", "actPlaySubtitleEarlier",
                "actPlaySubtitleLater", "actPlaySubtitleDelayReset", "Ctrl+Shift+Down",
                "Ctrl+Shift+Up");

  // One chapter menu in both places; shown only when the medium has chapters.
  m_chapters = new QMenu(QStringLiteral("章节"), places.Window);
  m_chapters->setObjectName(QStringLiteral("mnuPlayChapters"));
  play.addMenu(m_chapters);
  // Before the tracks, which end the video's menu.
  QAction *before = nullptr;
  // The chapters go in front of the item that precedes the tracks: with the tracks at index 5,
  // before item 4. If the tracks come first, they go directly before them; if there is no such
  // menu, before stays null and insertMenu appends at the end.
  if (auto *tracks = places.VideoMenu->findChild<QMenu *>(QStringLiteral("mnuAudioTrack"))) {
    const QList<QAction *> items = places.VideoMenu->actions();
    const qsizetype at = items.indexOf(tracks->menuAction());
    before = at > 0 ? items.at(at - 1) : tracks->menuAction();
  }
  places.VideoMenu->insertMenu(before, m_chapters);
  connect(&extras, &TPlaybackExtras::ChaptersChanged, this, &TExtrasCommands::ListChapters);
  // Called once by hand, since a medium may already be open and an empty menu has to be hidden
  // from the start.
  ListChapters();

  a = AddAction("actPlayFileInfo", "文件属性", nullptr);
  connect(a, &QAction::triggered, this, &TExtrasCommands::ShowFileInfo);
  play.addAction(a);
  BuildPictureMenus(play, *places.VideoMenu);

  m_info = new QLabel(places.InfoBar);
  m_info->setObjectName(QStringLiteral("lblInfoExtras"));
  m_info->hide();
  // If the info bar's layout is not a box layout, the label remains its child but gets no place in
  // a row.
  if (auto *row = qobject_cast<QBoxLayout *>(places.InfoBar->layout()))
    row->insertWidget(2, m_info); // before the time labels
  m_range = new TTrackRange(*places.PositionBar);
  connect(&extras, &TPlaybackExtras::Changed, this, &TExtrasCommands::ShowChanges);
  // Brings ticks, label and band in line with the current state before the first Changed arrives.
  ShowChanges();
}

// Makes an action that belongs to the window and registers it for KeyDown; the caller puts it into
// a menu. The texts are copied, so pointers into temporaries are fine. A null shortcut leaves the
// action without a key.
QAction *TExtrasCommands::AddAction(const char *name, const char *caption, const char *shortcut) {
  auto *a = new QAction(QString::fromUtf8(caption), m_places.Window);
  a->setObjectName(QString::fromLatin1(name));
  a->setProperty("Category", QStringLiteral("actPlay"));
  if (shortcut)
    a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
  // Shortcuts work wherever the focus is in the window, menu bar hidden too.
  m_places.Window->addAction(a);
  m_actions << a;
  return a;
}

void TExtrasCommands::BuildRateMenu(QMenu &into) {
  QMenu *menu = into.addMenu(QStringLiteral("播放速度"));
  menu->setObjectName(QStringLiteral("mnuPlayRate"));
  // An action group is exclusive by default, which makes the rates radio items.
  m_rates = new QActionGroup(menu);
  int i = 0;
  // Object names are numbered by position in Rates(), so inserting a rate shifts the names of
  // those after it.
  for (double rate : TPlaybackExtras::Rates()) {
    // The radio items are commands of the list as well ("actPlayRate2" is 1.0×).
    QAction *a = AddAction(QStringLiteral("actPlayRate%1").arg(i++).toLatin1().constData(),
                           RateText(rate).toUtf8().constData(), nullptr);
    a->setCheckable(true);
    // ShowChanges reads this value back to find the item to tick.
    a->setData(rate);
    m_rates->addAction(a);
    menu->addAction(a);
    connect(a, &QAction::triggered, this, [this, rate] { m_extras.SetRate(rate); });
  }
  menu->addSeparator();
  const struct {
    const char *name, *caption, *key;
    void (TPlaybackExtras::*run)();
  } steps[] = {{"actPlayFaster", "加快播放", "]", &TPlaybackExtras::FasterRate},
               {"actPlaySlower", "减慢播放", "[", &TPlaybackExtras::SlowerRate},
               {"actPlayNormalRate", "正常速度", "\\", &TPlaybackExtras::NormalRate}};
  for (const auto &s : steps) {
    QAction *a = AddAction(s.name, s.caption, s.key);
    connect(a, &QAction::triggered, &m_extras, s.run);
    menu->addAction(a);
  }
}

void TExtrasCommands::BuildPictureMenus(QMenu &play, QMenu &video) {
  play.addSeparator();
  QMenu *aspect = play.addMenu(QStringLiteral("画面比例"));
  aspect->setObjectName(QStringLiteral("mnuPlayAspect"));
  m_aspects = new QActionGroup(aspect);
  const struct {
    const char *name, *caption;
    TPictureAspect aspect;
  } shapes[] = {{"actPlayAspectOwn", "原始", TPictureAspect::Own},
                {"actPlayAspect4x3", "4:3", TPictureAspect::Ratio4x3},
                {"actPlayAspect16x9", "16:9", TPictureAspect::Ratio16x9},
                {"actPlayAspectFill", "铺满", TPictureAspect::Fill}};
  for (const auto &s : shapes) {
    QAction *a = AddAction(s.name, s.caption, nullptr);
    a->setCheckable(true);
    a->setData(int(s.aspect));
    m_aspects->addAction(a);
    aspect->addAction(a);
    // The shape is copied into the lambda because the table is local and gone by the time the
    // action fires.
    connect(a, &QAction::triggered, this, [this, shape = s.aspect] { m_extras.SetAspect(shape); });
  }
  aspect->addSeparator();
  QAction *a = AddAction("actPlayAspectNext", "切换画面比例", "Ctrl+Shift+P");
  connect(a, &QAction::triggered, &m_extras, &TPlaybackExtras::NextAspect);
  aspect->addAction(a);

  QMenu *turn = play.addMenu(QStringLiteral("画面旋转"));
  turn->setObjectName(QStringLiteral("mnuPlayRotate"));
  const struct {
    const char *name, *caption, *key;
    // Signed quarter turns, positive to the right.
    int turns;
  } turns[] = {{"actPlayRotateRight", "向右旋转90°", "Ctrl+Shift+R", 1},
               {"actPlayRotateLeft", "向左旋转90°", "Ctrl+Shift+L", -1}};
  for (const auto &t : turns) {
    a = AddAction(t.name, t.caption, t.key);
    connect(a, &QAction::triggered, this, [this, by = t.turns] { m_extras.Rotate(by); });
    turn->addAction(a);
  }
  a = AddAction("actPlayRotateReset", "恢复原方向", nullptr);
  connect(a, &QAction::triggered, &m_extras, &TPlaybackExtras::ResetRotation);
  turn->addAction(a);

  // The same menus in the video's context menu, before its chapters.
  QAction *chapters = m_chapters->menuAction();
  // Everything is inserted directly before the chapters, so the calls read in final order:
  // separator, aspect, rotation, chapters. The menus are the same objects as in the play menu, so
  // their ticks agree in both places.
  video.insertSeparator(chapters);
  video.insertMenu(chapters, aspect);
  video.insertMenu(chapters, turn);
}

QMenu *TExtrasCommands::BuildSyncMenu(QMenu &into, const char *name, const char *caption,
                                      const char *earlier, const char *later, const char *reset,
                                      const char *earlierKey, const char *laterKey) {
  QMenu *menu = into.addMenu(QString::fromUtf8(caption));
  menu->setObjectName(QString::fromLatin1(name));
  // The menu's object name chooses the target: any name other than this one steers the subtitle
  // offset, so renaming the audio menu means changing this test too.
  const bool audio = qstrcmp(name, "mnuPlayAudioSync") == 0;
  // Captures by value, as the connections keep copies of it long after this function has returned.
  auto step = [this, audio](int steps) {
    audio ? m_extras.StepAudioOffset(steps) : m_extras.StepSubtitleOffset(steps);
  };
  QAction *a = AddAction(earlier, "提前0.1秒", earlierKey);
  // Only a count of steps is passed on, negative for earlier; how long a step is lies with
  // TPlaybackExtras.
  connect(a, &QAction::triggered, this, [step] { step(-1); });
  menu->addAction(a);
  a = AddAction(later, "推后0.1秒", laterKey);
  connect(a, &QAction::triggered, this, [step] { step(1); });
  menu->addAction(a);
  a = AddAction(reset, "归零", nullptr);
  connect(a, &QAction::triggered, &m_extras,
          audio ? &TPlaybackExtras::ResetAudioOffset : &TPlaybackExtras::ResetSubtitleOffset);
  menu->addAction(a);
  return menu;
}

// Runs the registered action whose shortcut equals the pressed key and tells whether there was
// one. The keypad modifier is removed first, so the keypad's full stop matches "." and steps one
// frame forward. Actions without a shortcut are passed over.
bool TExtrasCommands::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  const QKeySequence pressed(QKeyCombination(modifiers & ~Qt::KeypadModifier, Qt::Key(key)));
  for (QAction *a : m_actions)
    if (!a->shortcut().isEmpty() && a->shortcut() == pressed) {
      if (a->isEnabled())
        a->trigger();
      // A disabled action still counts as a match: the key is reported as handled though nothing
      // runs.
      return true;
    }
  return false;
}

void TExtrasCommands::ShowChanges() {
  const QString text = m_extras.InfoText();
  m_info->setText(text);
  // A hidden label takes no room in the row, so an empty text leaves no gap.
  m_info->setVisible(!text.isEmpty());
  // Rates are doubles, hence the small tolerance. setChecked does not emit triggered, so ticking
  // an item here does not call SetRate again. A rate outside the list leaves no item ticked.
  for (QAction *a : m_rates->actions())
    a->setChecked(std::abs(a->data().toDouble() - m_extras.Rate()) < 1e-6);
  for (QAction *a : m_aspects->actions())
    a->setChecked(a->data().toInt() == int(m_extras.Aspect()));
  // Negative seconds stand for a point that is not set, as SetRange expects.
  m_range->SetRange(m_extras.PointASeconds(), m_extras.PointBSeconds());
}

// Rebuilds the menu from nothing; clear() also deletes the old entries, which the menu owns. These
// entries bypass AddAction, so they have no shortcuts and KeyDown does not know them.
void TExtrasCommands::ListChapters() {
  m_chapters->clear();
  const QList<TChapter> chapters = m_extras.Chapters();
  for (int i = 0; i < chapters.size(); ++i) {
    const TChapter &c = chapters.at(i);
    // Numbers count from 1 and are padded to two digits: index 0 shows as 01, index 99 as 100.
    QString text =
        QStringLiteral("%1  %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(DurationText(c.Start));
    if (!c.Title.isEmpty())
      text += QStringLiteral("  ") + c.Title;
    QAction *a = m_chapters->addAction(text);
    // The entry keeps only its index, so the list must be rebuilt whenever the chapters change or
    // it would jump to the wrong one.
    connect(a, &QAction::triggered, this, [this, i] { m_extras.JumpToChapter(i); });
  }
  // Both places share this one menu action, so hiding it removes the chapters from the play menu
  // and the video menu together.
  m_chapters->menuAction()->setVisible(!chapters.isEmpty());
}

void TExtrasCommands::ShowFileInfo() {
  // The facts are read once, so an open box keeps describing the medium it was opened for.
  const TMediaFacts facts = m_extras.Facts();
  auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("文件属性"),
                              FileInfoText(facts), QMessageBox::Ok, m_places.Window);
  box->setObjectName(QStringLiteral("FileInfoBox"));
  // open() returns at once, so the box lives on the heap and deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TExtrasCommands::Refuse(const QString &text) {
  // Not modal in the way of playback: the repeat plays on behind it.
  auto *box = new QMessageBox(QMessageBox::Information, m_places.Window->window()->windowTitle(),
                              text, QMessageBox::Ok, m_places.Window);
  box->setObjectName(QStringLiteral("ABRefusedBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}
