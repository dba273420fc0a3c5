#include "TFrmAbout.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "AboutTexts.h"
#include "PlaybackRules.h"
#include "UPublic.h"

namespace {

void FixedDialog(QDialog *d) {
  d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowCloseButtonHint);
  d->setModal(true);
}

void CentreOnScreen(QDialog *d) {
  d->adjustSize();
  d->setFixedSize(d->size());
  if (QScreen *s = QGuiApplication::primaryScreen())
    d->move(s->availableGeometry().center() - d->rect().center());
}

QPushButton *OkButton(QDialog *d, QBoxLayout *box) {
  auto *b = new QPushButton(QStringLiteral("确定"), d);
  b->setObjectName(QStringLiteral("btnOK"));
  b->setDefault(true);
  QObject::connect(b, &QPushButton::clicked, d, &QDialog::accept);
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(b);
  box->addLayout(row);
  return b;
}

void White(QWidget *w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The maker's web site as a link label: it shows the address and opens it
// in the browser; its hint is the maker's name.
QLabel *SiteLabel(const char *name, QWidget *parent) {
  const QString site = QStringLiteral(VIDORA_HOME_PAGE);
  auto *l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::RichText);
  l->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                 .arg(WebAddress(site).toHtmlEscaped(), site.toHtmlEscaped()));
  l->setToolTip(QStringLiteral("Orvant"));
  l->setAccessibleName(site);
  l->setCursor(Qt::PointingHandCursor);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  QObject::connect(l, &QLabel::linkActivated, l, [](const QString &url) { ShellRun(url); });
  return l;
}

QLabel *Picture(const QString &file, QWidget *parent) {
  auto *l = new QLabel(parent);
  const QPixmap pic(file);
  if (!pic.isNull())
    l->setPixmap(pic.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  l->setAlignment(Qt::AlignTop);
  return l;
}

} // namespace

TFrmAboutSoft::TFrmAboutSoft(const QString &appFolder, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmAboutSoft"));
  FixedDialog(this);
  // The design texts, kept when filling fails.
  setWindowTitle(QStringLiteral("关于 Lumavia"));
  auto *box = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  row->addWidget(Picture(appFolder + QStringLiteral("Ico/KxPlayer.png"), this));
  auto *texts = new QVBoxLayout;
  lblVersion = new QLabel(QStringLiteral("Lumavia V3.0"), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  QFont big = lblVersion->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  lblVersion->setFont(big);
  lblUse = new QLabel(QStringLiteral("播放 视频 录像 抓图 压缩"), this);
  lblUse->setObjectName(QStringLiteral("lblUse"));
  lblCopyRight = new QLabel(QStringLiteral(VIDORA_RIGHTS_NOTICE), this);
  lblCopyRight->setObjectName(QStringLiteral("lblCopyRight"));
  lblUrl = SiteLabel("lblUrl", this);
  for (QLabel *l : {lblVersion, lblUse, lblCopyRight, lblUrl}) {
    l->setTextFormat(l == lblUrl ? Qt::RichText : Qt::PlainText);
    texts->addWidget(l);
  }
  row->addLayout(texts, 1);
  box->addLayout(row);
  btnOK = OkButton(this, box);
}

void TFrmAboutSoft::showEvent(QShowEvent *event) {
  TVersion v = ReadVersionBlock();
  FillVersionDefaults(v, QStringLiteral("Vidora"), QStringLiteral(VIDORA_RIGHTS_NOTICE));
  const TAboutTexts t = AboutTexts(v, QStringLiteral(VIDORA_RIGHTS_YEARS));
  setWindowTitle(t.Caption);
  lblVersion->setText(t.Version);
  lblCopyRight->setText(t.CopyRight);
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

TFrmAboutMe::TFrmAboutMe(const QString &appFolder, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmAboutMe"));
  FixedDialog(this);
  setWindowTitle(QStringLiteral("关于我们"));
  White(this);
  auto *box = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  row->addWidget(Picture(appFolder + QStringLiteral("Ico/KxPlayer.png"), this));
  auto *texts = new QVBoxLayout;
  auto *line = new QLabel(QStringLiteral("\u3000\u3000网站开发 软件定制"), this);
  line->setObjectName(QStringLiteral("lblService"));
  auto *contact = new QLabel(QStringLiteral(VIDORA_CONTACT).replace(u'|', u'\n'), this);
  contact->setObjectName(QStringLiteral("lblContact"));
  for (QLabel *l : {line, contact}) {
    l->setTextFormat(Qt::PlainText);
    texts->addWidget(l);
  }
  lblURL = SiteLabel("lblURL", this);
  texts->addWidget(lblURL);
  row->addLayout(texts, 1);
  box->addLayout(row);
  btnOK = OkButton(this, box);
  CentreOnScreen(this);
}

QStringList TFrmQuickHelp::Lines() {
  return {
      QStringLiteral("软件功能:"),
      QString(),
      QStringLiteral(
          "可以播放大多数音频、视频文件,如:DAT,ASF,WMV,MPEG,RM,RMVB,MP3,WMA,RA,mpg,mpga;"),
      QStringLiteral("可以捕捉摄像头的影像;"),
      QStringLiteral("可以录像;"),
      QStringLiteral("可以抓取正在播放的文件的画面;"),
      QStringLiteral("允许全屏显示画面;"),
      QStringLiteral("可以设置音频、视频设备;"),
      QStringLiteral("可以在画面左上角显示字幕；"),
      QStringLiteral("可以压缩文件"),
      QStringLiteral("播放文件时可以控制进度；"),
      QString(),
      QStringLiteral("使用方法:"),
      QString(),
      QStringLiteral(
          "播放文件：通过菜单\"文件\"->\"打开文件\"来播放媒体文件;或直接拖放文件到窗口上."),
      QStringLiteral("点击\"播放\"->\"抓图\"将抓取正在播放的媒体文件或视频为图片并自动保存;"),
      QStringLiteral(
          "显示视频：选择菜单\"视频\"->\"显示视频\"来显示您的摄像头、数码相机等设备的实时画面；"),
      QStringLiteral("点击\"视频\"->\"开始录像\"启动摄像；点击\"停止录像/"
                     "视频\"自动保存录像内容(可以用这个功能来录下您的声音和图像);"),
      QStringLiteral("\"视频\"->\"压缩\"用来压缩媒体文件"),
      QStringLiteral("\"全屏显示\"用来大屏幕显示图像;"),
      QStringLiteral("\"窗体居前\"使屏幕总是在所有窗口的前端;"),
      QStringLiteral("\"文件\"->\"高级设置\"可以设置音频、视频的一些属性."),
  };
}

TFrmQuickHelp::TFrmQuickHelp(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmQuickHelp"));
  FixedDialog(this);
  setWindowTitle(QStringLiteral("快速入门"));
  White(this);
  auto *box = new QVBoxLayout(this);
  lblText = new QLabel(Lines().join(u'\n'), this);
  lblText->setObjectName(QStringLiteral("lblText"));
  lblText->setTextFormat(Qt::PlainText);
  lblText->setWordWrap(true);
  lblText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  lblText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The fixed size does not hold every line at every font size: the text
  // scrolls rather than being cut off.
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("scrText"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(lblText);
  White(scroll->viewport());
  White(lblText);
  box->addWidget(scroll, 1);
  btnOK = OkButton(this, box);
  setFixedSize(581, 379);
  if (QScreen *s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}
