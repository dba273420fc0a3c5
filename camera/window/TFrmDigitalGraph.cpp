#include "TFrmDigitalGraph.h"

#include "TCountdownLabel.h"
#include "TFrmDeviceControls.h"
#include "TSelectionFrame.h"
#include "TStyleSheetSkin.h"
#include "UPublicUi.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// A control of the design, under its design name (tests find it by that).
template <class T, class... Args> T *Named(const char *name, Args &&...args) {
  auto *control = new T(std::forward<Args>(args)...);
  control->setObjectName(QLatin1String(name));
  return control;
}

} // namespace

TFrmDigitalGraph::TFrmDigitalGraph(const QString &appFolder, QWidget *parent)
    : QWidget(parent), m_appFolder(appFolder) {
  FormCreate();
}

TFrmDigitalGraph::~TFrmDigitalGraph() {
  // FormDestroy: the frame is a window of its own and goes with us.
  qApp->removeEventFilter(this);
  delete m_frame;
}

void TFrmDigitalGraph::BuildControls() {
  setObjectName(QStringLiteral("FrmDigitalGraph"));
  setWindowTitle(QStringLiteral("数码相机"));
  resize(764, 469);

  Splitter1 = Named<QSplitter>("Splitter1", Qt::Horizontal, this);
  Splitter1->setChildrenCollapsible(false);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Splitter1);

  pnlVideo = Named<QWidget>("pnlVideo", Splitter1);
  auto *videoLayout = new QVBoxLayout(pnlVideo);
  videoLayout->setContentsMargins(4, 4, 4, 4);
  imgVideo = Named<TLiveImage>("imgVideo", pnlVideo);
  videoLayout->addWidget(imgVideo, 1);
  lblCountdown = Named<TCountdownLabel>("lblCountdown", imgVideo);
  lblCountdown->hide();

  auto *deviceBar = new QHBoxLayout;
  cmbDevice = Named<QComboBox>("cmbDevice", pnlVideo);
  cmbDevice->setAccessibleName(QStringLiteral("视频设备"));
  cmbDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbDevice->setMinimumContentsLength(16);
  btnStartDevice = Named<QPushButton>("btnStartDevice", QStringLiteral("启动设备"), pnlVideo);
  btnProp = Named<QPushButton>("btnProp", QStringLiteral("画质调整"), pnlVideo);
  btnProp->setEnabled(false);
  btnPin = Named<QPushButton>("btnPin", QStringLiteral("属性"), pnlVideo);
  btnPin->setEnabled(false);
  deviceBar->addWidget(cmbDevice, 1);
  deviceBar->addWidget(btnStartDevice);
  deviceBar->addWidget(btnProp);
  deviceBar->addWidget(btnPin);
  videoLayout->addLayout(deviceBar);

  pnlCapture = Named<QWidget>("pnlCapture", Splitter1);
  pnlCapture->setMinimumWidth(180);
  auto *right = new QVBoxLayout(pnlCapture);
  right->setContentsMargins(4, 4, 4, 4);
  imgCap = Named<QLabel>("imgCap", pnlCapture);
  imgCap->setAccessibleName(QStringLiteral("照片"));
  imgCap->setAlignment(Qt::AlignCenter);
  // Small enough that the design's 764 × 469 holds the whole column.
  imgCap->setMinimumSize(160, 60);
  imgCap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  imgCap->setAutoFillBackground(true);
  QPalette black = imgCap->palette();
  black.setColor(QPalette::Window, Qt::black);
  imgCap->setPalette(black);
  right->addWidget(imgCap, 1);

  btnSavePath = Named<QPushButton>("btnSavePath", QStringLiteral("设置保存路径"), pnlCapture);
  right->addWidget(btnSavePath);
  chkSaveWhenCamera = Named<QCheckBox>("chkSaveWhenCamera", QStringLiteral("即拍即存"), pnlCapture);
  chkSaveWhenCamera->setChecked(true);
  right->addWidget(chkSaveWhenCamera);

  gbSave = Named<QGroupBox>("gbSave", QStringLiteral("照片名称"), pnlCapture);
  auto *naming = new QVBoxLayout(gbSave);
  rbName1 = Named<QRadioButton>("rbName1", QStringLiteral("自动命名"), gbSave);
  rbName1->setChecked(true);
  rbName2 = Named<QRadioButton>("rbName2", QStringLiteral("输入名称"), gbSave);
  edtName = Named<QLineEdit>("edtName", gbSave);
  edtName->setAccessibleName(QStringLiteral("照片名称"));
  edtName->setEnabled(false);
  naming->addWidget(rbName1);
  naming->addWidget(rbName2);
  naming->addWidget(edtName);
  right->addWidget(gbSave);

  auto *timing = new QHBoxLayout;
  cmbCountdown = Named<QComboBox>("cmbCountdown", pnlCapture);
  cmbCountdown->setAccessibleName(QStringLiteral("倒计时"));
  for (int seconds : kCountdownChoices)
    cmbCountdown->addItem(seconds ? QStringLiteral("%1秒").arg(seconds) : QStringLiteral("关闭"),
                          seconds);
  cmbBurst = Named<QComboBox>("cmbBurst", pnlCapture);
  cmbBurst->setAccessibleName(QStringLiteral("连拍"));
  for (int photos : kBurstChoices)
    cmbBurst->addItem(QStringLiteral("%1张").arg(photos), photos);
  auto *countdownLabel = new QLabel(QStringLiteral("倒计时"), pnlCapture);
  countdownLabel->setBuddy(cmbCountdown);
  auto *burstLabel = new QLabel(QStringLiteral("连拍"), pnlCapture);
  burstLabel->setBuddy(cmbBurst);
  for (QWidget *w : {static_cast<QWidget *>(countdownLabel), static_cast<QWidget *>(cmbCountdown),
                     static_cast<QWidget *>(burstLabel), static_cast<QWidget *>(cmbBurst)})
    timing->addWidget(w);
  right->addLayout(timing);

  rgSelArea = Named<QGroupBox>("rgSelArea", QStringLiteral("拍照区域"), pnlCapture);
  rgSelAreaItems = new QButtonGroup(rgSelArea);
  auto *areaLayout = new QVBoxLayout(rgSelArea);
  const QString areas[] = {QStringLiteral("整个区域"), QStringLiteral("自由选择")};
  for (int i = 0; i < 2; ++i) {
    auto *item = new QRadioButton(areas[i], rgSelArea);
    item->setObjectName(QStringLiteral("rgSelArea%1").arg(i));
    rgSelAreaItems->addButton(item, i);
    areaLayout->addWidget(item);
  }
  rgSelAreaItems->button(0)->setChecked(true);
  // The free rectangle is a copy of the screen, which only X offers.
  DisableWithoutX11(rgSelAreaItems->button(1));
  right->addWidget(rgSelArea);

  btnCapture = Named<QPushButton>("btnCapture", QStringLiteral("拍摄(Ctrl+C)"), pnlCapture);
  btnSave = Named<QPushButton>("btnSave", QStringLiteral("保存(Ctrl+S)"), pnlCapture);
  auto *shutter = new QHBoxLayout;
  shutter->addWidget(btnCapture);
  shutter->addWidget(btnSave);
  right->addLayout(shutter);

  Splitter1->addWidget(pnlVideo);
  Splitter1->addWidget(pnlCapture);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({764 - 219, 219});

  connect(btnStartDevice, &QPushButton::clicked, this, &TFrmDigitalGraph::btnStartDeviceClick);
  connect(btnProp, &QPushButton::clicked, this, &TFrmDigitalGraph::btnPropClick);
  connect(btnPin, &QPushButton::clicked, this, &TFrmDigitalGraph::btnPinClick);
  connect(btnCapture, &QPushButton::clicked, this, &TFrmDigitalGraph::btnCaptureClick);
  connect(btnSave, &QPushButton::clicked, this, &TFrmDigitalGraph::btnSaveClick);
  connect(btnSavePath, &QPushButton::clicked, this, &TFrmDigitalGraph::btnSavePathClick);
  connect(rbName1, &QRadioButton::clicked, this, &TFrmDigitalGraph::rbName1Click);
  connect(rbName2, &QRadioButton::clicked, this, &TFrmDigitalGraph::rbName1Click);
  connect(rgSelAreaItems, &QButtonGroup::idClicked, this, &TFrmDigitalGraph::rgSelAreaClick);
  connect(cmbCountdown, &QComboBox::currentIndexChanged, this,
          [this] { m_sequence->SetCountdown(cmbCountdown->currentData().toInt()); });
  connect(cmbBurst, &QComboBox::currentIndexChanged, this,
          [this] { m_sequence->SetBurst(cmbBurst->currentData().toInt()); });
  // While a countdown or burst runs, a click on the shutter stops it.
  connect(m_sequence, &TPhotoSequencer::BusyChanged, this, [this](bool busy) {
    const bool stops =
        cmbCountdown->currentData().toInt() > 0 || cmbBurst->currentData().toInt() > 1;
    btnCapture->setText(busy && stops ? QStringLiteral("取消") : QStringLiteral("拍摄(Ctrl+C)"));
  });
  // A program folder that takes no file was reported at start: the timing
  // then lasts for this run only.
  connect(cmbCountdown, &QComboBox::activated, this,
          [this] { (void)StoreCountdown(m_appFolder, cmbCountdown->currentData().toInt()); });
  connect(cmbBurst, &QComboBox::activated, this,
          [this] { (void)StoreBurst(m_appFolder, cmbBurst->currentData().toInt()); });
}

void TFrmDigitalGraph::FormCreate() {
  m_sequence = new TPhotoSequencer(this);
  BuildControls();
  // 1. Black placeholders: the last photo starts as a black picture the
  // size of the client area.
  m_photo = QImage(size(), QImage::Format_RGB888);
  m_photo.fill(Qt::black);
  ShowPhoto();
  connect(m_sequence, &TPhotoSequencer::CountdownChanged, this, &TFrmDigitalGraph::ShowCountdown);
  connect(m_sequence, &TPhotoSequencer::Shoot, this, &TFrmDigitalGraph::TakePhoto);
  // In free mode a hidden frame leaves nothing to take (a release still
  // stops a countdown or a burst under way).
  m_sequence->SetReady([this] { return SelArea() == 0 || (m_frame && m_frame->isVisible()); });
  m_copyTimer.setSingleShot(true);
  m_copyTimer.setInterval(kRepaintWaitMs);
  connect(&m_copyTimer, &QTimer::timeout, this, &TFrmDigitalGraph::FinishScreenCopy);
  m_feed = new TCameraFeed(this);
  connect(m_feed, &TCameraFeed::FrameReady, this, &TFrmDigitalGraph::SampleGrabberBuffer);
  // The live picture comes at the size it is shown at; photos still get
  // the device's whole frame (FullFrame).
  connect(imgVideo, &TLiveImage::ShownSizeChanged, m_feed,
          [this](const QSize &size) { m_feed->SetShownSize(size, TCameraFeed::TFit::Stretch); });
  m_feed->SetShownSize(imgVideo->ShownSize(), TCameraFeed::TFit::Stretch);
  connect(m_feed, &TCameraFeed::Failed, this, &TFrmDigitalGraph::DeviceFailed);
  // 2. The devices.
  ListDevices();
  // 5. The save folder and the photo timing.
  LoadSavePath();
  const TCameraSettings settings = LoadCameraSettings(m_appFolder);
  cmbCountdown->setCurrentIndex(cmbCountdown->findData(settings.countdown));
  cmbBurst->setCurrentIndex(cmbBurst->findData(settings.burst));
  m_sequence->SetCountdown(settings.countdown);
  m_sequence->SetBurst(settings.burst);
  // 7. The frame exists, placed and hidden.
  ShowSelectionFrame(imgVideo, false);
  // 8. The skin manager over the player's skins folder, driving the
  // window's own skin component.
  SkinData1 = std::make_unique<TStyleSheetSkin>(this);
  m_skin = std::make_unique<TNewSkin>(*SkinData1);
  m_skin->SetSkinPath(m_appFolder + QStringLiteral("Skins"));

  // Ctrl+C and Ctrl+S reach FormKeyDown before any control, the name edit
  // included (it would take Ctrl+C as copy).
  qApp->installEventFilter(this);
  // At first in the middle of the screen.
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    QRect place(QPoint(), size());
    place.moveCenter(screen->availableGeometry().center());
    move(place.topLeft());
  }
}

void TFrmDigitalGraph::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (m_firstShow) {
    m_firstShow = false;
    FormShow();
  }
}

void TFrmDigitalGraph::FormShow() {
  // The skin the player's menu recorded; without one the built-in look stays.
  m_skin->LoadSavedSkinFile();
}

void TFrmDigitalGraph::closeEvent(QCloseEvent *event) {
  // FormCloseQuery: the device goes; closing is never refused. A copy still
  // to come is dropped (the frame goes with the window, not back first).
  m_copyTimer.stop();
  CancelPhotos();
  m_feed->Stop();
  m_devices.clear();
  if (m_frame)
    m_frame->hide();
  event->accept();
}

void TFrmDigitalGraph::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  ShowPhoto();
}

void TFrmDigitalGraph::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !m_frame)
    return;
  // The frame belongs to the window: it must not float over the desktop
  // while the window is minimised.
  if (isMinimized()) {
    if (m_frame->isVisible() || CopyPending()) {
      CancelPhotos();
      m_frame->hide();
      m_frameHiddenByMinimize = true;
    }
  } else if (m_frameHiddenByMinimize && !CopyPending()) {
    m_frameHiddenByMinimize = false;
    if (SelArea() == 1)
      m_frame->show();
  }
}

bool TFrmDigitalGraph::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
    return QWidget::eventFilter(watched, event);
  auto *widget = qobject_cast<QWidget *>(watched);
  if (!widget || widget->window() != this || QApplication::activeModalWidget())
    return QWidget::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  const bool ours =
      mods == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_S);
  if (!ours)
    return QWidget::eventFilter(watched, event);
  if (type == QEvent::ShortcutOverride) {
    // Claimed here, so the key comes as a key press and no control acts on it.
    event->accept();
    return true;
  }
  if (key->isAutoRepeat())
    return true;
  return FormKeyDown(key);
}

bool TFrmDigitalGraph::FormKeyDown(QKeyEvent *event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::ControlModifier)
    return false;
  if (event->key() == Qt::Key_C) {
    btnCaptureClick();
    return true;
  }
  if (event->key() == Qt::Key_S) {
    btnSaveClick();
    return true;
  }
  return false;
}

void TFrmDigitalGraph::ShowError(const QString &text) {
  ShowMessage(QMessageBox::Warning, text);
}

void TFrmDigitalGraph::ShowMessage(int icon, const QString &text) {
  QMessageBox box(QMessageBox::Icon(icon), windowTitle(), text, QMessageBox::Ok, this);
  FitMessageBox(box);
  box.exec();
}

void TFrmDigitalGraph::ListDevices() {
  m_devices = TCaptureDevices::VideoDevices();
  cmbDevice->clear();
  for (const TCaptureDevice &d : m_devices)
    cmbDevice->addItem(d.name);
  if (!m_devices.isEmpty())
    cmbDevice->setCurrentIndex(0);
}

bool TFrmDigitalGraph::StartDevice(int index) {
  if (index < 0 || index >= m_devices.size())
    return false;
  m_feed->Stop();
  imgVideo->SetPicture(QImage());
  // The format chosen in "属性" stays the device's for this run.
  const TCaptureDevice &device = m_devices.at(index);
  return m_feed->Start(device, m_chosenFormats.value(device.id));
}

void TFrmDigitalGraph::btnStartDeviceClick() {
  if (cmbDevice->currentIndex() < 0)
    return;
  const bool ok = StartDevice(cmbDevice->currentIndex());
  btnProp->setEnabled(ok);
  btnPin->setEnabled(ok);
  if (!ok)
    ShowError(QStringLiteral("错误：") + m_feed->LastError());
}

void TFrmDigitalGraph::DeviceFailed(const QString &reason) {
  CancelPhotos();
  m_feed->Stop();
  btnProp->setEnabled(false);
  btnPin->setEnabled(false);
  imgVideo->SetPicture(QImage());
  ShowError(QStringLiteral("错误：") + reason);
}

void TFrmDigitalGraph::SampleGrabberBuffer() {
  // A note from a pipeline already stopped brings no picture back.
  if (m_feed->Running())
    imgVideo->SetPicture(m_feed->LatestFrame());
}

void TFrmDigitalGraph::btnPropClick() {
  const TCaptureDevice device = m_feed->Device();
  TFrmDeviceControls dialog(device, QStringLiteral("画质调整"), this);
  if (dialog.ControlCount() == 0) {
    ShowError(QStringLiteral("错误：该设备没有可调整的画质项"));
    return;
  }
  dialog.exec();
}

void TFrmDigitalGraph::btnPinClick() {
  const TCaptureDevice device = m_feed->Device();
  if (device.formats.isEmpty()) {
    ShowError(QStringLiteral("错误：该设备没有可选的格式"));
    return;
  }
  QStringList items;
  for (const TCaptureFormat &f : device.formats)
    items << f.Text();
  const int current = qMax(0, int(device.formats.indexOf(m_feed->Format())));
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("dlgFormat"));
  dialog.setWindowTitle(QStringLiteral("属性"));
  dialog.setLabelText(QStringLiteral("视频格式（大小、像素格式、帧率）："));
  dialog.setComboBoxItems(items);
  dialog.setComboBoxEditable(false);
  dialog.setTextValue(items.at(current));
  if (dialog.exec() != QDialog::Accepted)
    return;
  const int chosen = int(items.indexOf(dialog.textValue()));
  if (chosen < 0)
    return;
  // The picture restarts in the chosen format.
  m_chosenFormats.insert(device.id, device.formats.at(chosen));
  imgVideo->SetPicture(QImage());
  const bool ok = m_feed->Start(device, device.formats.at(chosen));
  btnProp->setEnabled(ok);
  btnPin->setEnabled(ok);
  if (!ok)
    ShowError(QStringLiteral("错误：") + m_feed->LastError());
}

int TFrmDigitalGraph::SelArea() const {
  return rgSelAreaItems->checkedId();
}

void TFrmDigitalGraph::btnCaptureClick() {
  // The whole picture is the device's: without it there is nothing to take.
  if (!m_sequence->Busy() && SelArea() == 0 && !m_feed->Running()) {
    ShowMessage(QMessageBox::Information, QStringLiteral("请先启动设备"));
    return;
  }
  m_sequence->Release();
}

void TFrmDigitalGraph::ShowCountdown(int secondsLeft) {
  if (secondsLeft <= 0) {
    lblCountdown->hide();
    return;
  }
  lblCountdown->setText(QString::number(secondsLeft));
  lblCountdown->setGeometry(imgVideo->rect());
  lblCountdown->show();
  lblCountdown->raise();
}

void TFrmDigitalGraph::CancelPhotos() {
  m_sequence->Cancel();
  if (m_copyTimer.isActive()) {
    m_copyTimer.stop();
    RestoreFrameAfterCopy();
  }
}

void TFrmDigitalGraph::TakePhoto() {
  if (SelArea() == 0) {
    const QImage frame = m_feed->Running() ? m_feed->FullFrame() : QImage();
    if (m_frame)
      m_frame->hide();
    // Nothing delivered yet: there is no picture to take.
    PhotoTaken(frame.isNull() ? QImage() : frame.convertToFormat(QImage::Format_RGB888));
    return;
  }
  if (!m_frame || !m_frame->isVisible()) {
    PhotoTaken(QImage());
    return;
  }
  // A screen copy holds our own windows: the frame goes out of the way, and
  // the copy is taken once the windows below have had time to repaint.
  m_copyRect = m_frame->frameGeometry();
  m_frame->hide();
  TSelectionFrame::SyncWithServer();
  m_copyTimer.start();
}

void TFrmDigitalGraph::FinishScreenCopy() {
  TSelectionFrame::SyncWithServer();
  const QImage shot = TSelectionFrame::ScreenCopy(m_copyRect);
  RestoreFrameAfterCopy();
  PhotoTaken(shot);
}

void TFrmDigitalGraph::RestoreFrameAfterCopy() {
  m_frame->setGeometry(m_copyRect);
  // Not when the whole picture was chosen meanwhile; a minimised window
  // brings it back when it comes back.
  if (SelArea() != 1)
    return;
  if (isMinimized())
    m_frameHiddenByMinimize = true;
  else
    m_frame->show();
}

void TFrmDigitalGraph::PhotoTaken(const QImage &photo) {
  bool ok = !photo.isNull();
  if (ok) {
    m_photo = photo;
    ShowPhoto();
    if (chkSaveWhenCamera->isChecked())
      ok = SavePhoto();
  }
  m_sequence->ShotDone(ok);
}

void TFrmDigitalGraph::ShowPhoto() {
  if (!imgCap)
    return;
  // Centred and proportional, shrunk or stretched to the area.
  const QSize area = imgCap->size();
  if (m_photo.isNull() || area.isEmpty()) {
    imgCap->clear();
    return;
  }
  imgCap->setPixmap(
      QPixmap::fromImage(m_photo.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TFrmDigitalGraph::btnSaveClick() {
  SavePhoto();
}

bool TFrmDigitalGraph::SavePhoto() {
  QString name;
  if (rbName1->isChecked()) {
    name = AutoPhotoName(QDateTime::currentDateTime());
  } else {
    const TPhotoName typed = CheckPhotoName(edtName->text());
    if (!typed.Ok()) {
      ShowMessage(QMessageBox::Information, typed.message);
      return false;
    }
    name = typed.name;
  }
  const TResult<QString> saved = SavePhotoBmp(m_photo, m_savePath, name);
  if (!saved) {
    ShowError(QStringLiteral("无法保存照片：%1\n%2")
                  .arg(PhotoFileCandidate(m_savePath, name, 0), saved.Error()));
    return false;
  }
  m_lastSaved = *saved;
  return true;
}

void TFrmDigitalGraph::LoadSavePath() {
  m_savePath = ::LoadSavePath(m_appFolder);
  btnSavePath->setToolTip(m_savePath);
}

void TFrmDigitalGraph::StoreSavePath(const QString &path) {
  if (!::StoreSavePath(m_appFolder, path))
    ShowError(QStringLiteral("错误：无法写入设置文件 %1").arg(SystemIniOf(m_appFolder)));
}

void TFrmDigitalGraph::btnSavePathClick() {
  // A cancelled picker keeps the folder as it was.
  const QString chosen = BrowseFolder(QStringLiteral("请选择保存路径："), m_savePath);
  if (chosen.isEmpty())
    return;
  m_savePath = chosen;
  btnSavePath->setToolTip(m_savePath);
  StoreSavePath(m_savePath);
}

void TFrmDigitalGraph::rbName1Click() {
  edtName->setEnabled(rbName2->isChecked());
}

void TFrmDigitalGraph::ShowSelectionFrame(QWidget *image, bool show) {
  if (!m_frame)
    m_frame = new TSelectionFrame;
  m_frame->ApplyLook();
  if (!m_framePlaced) {
    m_frame->setGeometry(QRect(image->mapToGlobal(QPoint(0, 0)), QSize(kFrameWidth, kFrameHeight)));
    // Before the window is shown its picture has no place on the screen yet.
    m_framePlaced = image->isVisible();
  }
  m_frame->setVisible(show);
}

void TFrmDigitalGraph::rgSelAreaClick() {
  if (SelArea() == 0) {
    if (m_frame)
      m_frame->hide();
    return;
  }
  // The frame is out of the picture until the copy under way is taken; the
  // copy puts it back.
  if (CopyPending())
    return;
  const QRect picture(imgVideo->mapToGlobal(QPoint(0, 0)), imgVideo->size());
  if (!m_frame || FrameOutsidePicture(m_frame->frameGeometry(), picture))
    m_framePlaced = false;
  ShowSelectionFrame(imgVideo, true);
}
