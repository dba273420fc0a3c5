// Camora's window "数码相机": the live picture of a capture device on the
// left, the last photo and the photo controls on the right. Handlers read the
// controls and call the camera logic.
#pragma once

#include "TCameraFeed.h"
#include "TCaptureDevices.h"
#include "TLiveImage.h"
#include "TNewSkin.h"
#include "TPhotoSequencer.h"
#include "UCamera.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class TSelectionFrame;
class TStyleSheetSkin;

class TFrmDigitalGraph final : public QWidget {
  Q_OBJECT

public:
  explicit TFrmDigitalGraph(const QString &appFolder, QWidget *parent = nullptr);
  ~TFrmDigitalGraph() override;

  // Steps of the window (open for tests).
  void ListDevices();
  bool StartDevice(int index);
  void LoadSavePath();
  void StoreSavePath(const QString &path);
  void ShowSelectionFrame(QWidget *image, bool show);
  // Ctrl+C and Ctrl+S with exactly Ctrl held; true when handled.
  bool FormKeyDown(QKeyEvent *event);

  QString SavePath() const { return m_savePath; }
  QImage Photo() const { return m_photo; }
  // The file the last photo was saved to (empty before).
  QString LastSavedFile() const { return m_lastSaved; }
  TSelectionFrame *SelectionFrame() const { return m_frame; }
  TCameraFeed *Feed() const { return m_feed; }
  QList<TCaptureDevice> Devices() const { return m_devices; }
  bool CountingDown() const { return m_sequence->CountingDown(); }
  // The countdown and burst of the shutter (its timer can be set).
  TPhotoSequencer *Sequence() const { return m_sequence; }
  // How long the frame stays hidden before the screen copy, so that the
  // windows below it have repainted.
  static constexpr int kRepaintWaitMs = 150;
  void SetRepaintWait(int ms) { m_copyTimer.setInterval(ms); }
  // A free-area photo waits for its screen copy.
  bool CopyPending() const { return m_copyTimer.isActive(); }

public slots:
  void btnStartDeviceClick();
  void btnPropClick();
  void btnPinClick();
  void btnCaptureClick();
  void btnSaveClick();
  void btnSavePathClick();
  void rbName1Click();
  void rgSelAreaClick();
  void SampleGrabberBuffer();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate();
  void FormShow();
  void BuildControls();
  void ShowError(const QString &text);
  // A message box wide enough for its text; icon is a QMessageBox::Icon.
  void ShowMessage(int icon, const QString &text);
  // One photo of the chosen area (whole picture or frame), then saving when
  // "即拍即存" is ticked; the sequence hears whether it worked from
  // PhotoTaken, at once or, for a screen copy, once the copy is taken.
  void TakePhoto();
  void FinishScreenCopy();
  void RestoreFrameAfterCopy();
  void PhotoTaken(const QImage &photo);
  // btnSaveClick; false when nothing was saved.
  bool SavePhoto();
  void ShowCountdown(int secondsLeft);
  void CancelPhotos();
  void ShowPhoto();
  void DeviceFailed(const QString &reason);
  int SelArea() const;

  QString m_appFolder;
  QString m_savePath;
  QString m_lastSaved;
  QList<TCaptureDevice> m_devices;
  // The format chosen in "属性", by device id: a new start keeps it.
  QHash<QString, TCaptureFormat> m_chosenFormats;
  TCameraFeed *m_feed = nullptr;
  TPhotoSequencer *m_sequence = nullptr;
  TSelectionFrame *m_frame = nullptr;
  // Whether the frame has its place; it is placed anew at the picture's
  // corner when not.
  bool m_framePlaced = false;
  // The frame was showing when the window was minimised: it comes back with it.
  bool m_frameHiddenByMinimize = false;
  // The window's skin component (it skins this window only, not the frame)
  // and the manager that drives it.
  std::unique_ptr<TStyleSheetSkin> SkinData1;
  std::unique_ptr<TNewSkin> m_skin;
  QImage m_photo;
  QTimer m_copyTimer;
  QRect m_copyRect;
  bool m_firstShow = true;

public:
  // Controls, named as in the window design.
  QWidget *pnlVideo = nullptr;
  TLiveImage *imgVideo = nullptr;
  QLabel *lblCountdown = nullptr;
  QComboBox *cmbDevice = nullptr;
  QPushButton *btnStartDevice = nullptr;
  QPushButton *btnProp = nullptr;
  QPushButton *btnPin = nullptr;
  QSplitter *Splitter1 = nullptr;
  QWidget *pnlCapture = nullptr;
  QLabel *imgCap = nullptr;
  QPushButton *btnSavePath = nullptr;
  QCheckBox *chkSaveWhenCamera = nullptr;
  QGroupBox *gbSave = nullptr;
  QRadioButton *rbName1 = nullptr;
  QRadioButton *rbName2 = nullptr;
  QLineEdit *edtName = nullptr;
  QComboBox *cmbCountdown = nullptr;
  QComboBox *cmbBurst = nullptr;
  QGroupBox *rgSelArea = nullptr;
  QButtonGroup *rgSelAreaItems = nullptr;
  QPushButton *btnCapture = nullptr;
  QPushButton *btnSave = nullptr;
};
