// The options dialog "高级设置": the settings of "System.ini", the capture
// devices for this run and the file-type associations. Created once after
// the main window and shown modally; it edits the main window's settings
// record and writes it back on OK.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <memory>

#include "PlayerSettings.h"
#include "TCaptureChoice.h"
#include "TCaptureDevices.h"
#include "TSideJob.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TAssoTree;
class TAudioSources;
class TFileAssociations;
class TMimeStore;
struct TAudioPort;
struct TOptionValues;

class TFrmOption final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmOption)

public:
  // settings is the main window's record; iniFile its "System.ini";
  // appFolder (ending in "/") holds the player, the type list and "Ico".
  // The capture devices are listed on the side; DevicesListed follows.
  // Later: only when StartDeviceEnumeration is called, so a start does not
  // load the device plugins beside those of the first medium.
  enum class TDeviceListing { AtOnce, Later };
  TFrmOption(PlayerSettings &settings, const QString &iniFile, const QString &appFolder,
             QWidget *parent = nullptr, TDeviceListing listing = TDeviceListing::AtOnce);
  // Lists the devices on the side, once; DevicesListed follows.
  void StartDeviceEnumeration();
  ~TFrmOption() override;

  // Device choices of this run, read when the capture graph is built.
  TCaptureDevice VideoDevice() const;
  TCaptureDevice AudioDevice() const;
  // The chosen formats' caps; empty when none is chosen (index -1).
  QString VideoCaps() const;
  QString AudioCaps() const;
  // Makes the chosen audio input the sound source's active port; false
  // when none is chosen or the server refuses.
  bool ApplyAudioInput();
  // Both device lists are non-empty (the capture availability rule).
  bool HasCaptureDevices() const;
  // All of the above for the capture commands, with the chosen audio input
  // (empty when none is chosen).
  TCaptureChoice CaptureChoice() const;
  // The device enumeration has ended (at least once).
  bool DevicesReady() const { return m_devicesReady; }
  // The path the associations are made for.
  QString PlayerPath() const;

signals:
  void DevicesListed();
  // A device was chosen: it is in force at once, OK or not.
  void CaptureDevicesChanged();
  // A device, a format or the input changed, or the device lists arrived.
  void CaptureChoiceChanged();

public slots:
  void btnOKClick();
  void btnCloseClick();
  void cgPlayListChange(int index);
  void chkPartClick();
  void btnVideoDirClick();
  void btnCompressDirClick();
  void btnCaptureDirClick();
  void btnAssoFileSelAllClick();
  void btnAssoFileSelNoClick();
  void cmbVideoCapFilterChange();
  void cmbAudioCapFilterChange();
  void cmbVideoFormatChange();
  void btnVideoProClick();
  void btnAudioProClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  // No format chosen (-1): the combo says which one the device keeps.
  void ShowOwnFormat(QComboBox *combo, const TCaptureDevice &device);
  void BuildPages();
  QWidget *BuildGeneralPage();
  QWidget *BuildDevicePage();
  QWidget *BuildDirPage();
  QWidget *BuildAssoPage();
  QWidget *BuildOtherPage();
  void FormShow();
  void ShowValues(const TOptionValues &values);
  TOptionValues ShownValues() const;
  void DevicesEnumerated(const QList<TCaptureDevice> &video, const QList<TCaptureDevice> &audio);
  void BrowseInto(QLineEdit *edit, const QString &caption);
  void ShowDeviceControls(const TCaptureDevice &device, const QString &caption);
  bool DeviceHasControls(const TCaptureDevice &device) const;

  PlayerSettings &m_settings;
  QString m_iniFile, m_appFolder;
  std::unique_ptr<TMimeStore> m_store;
  std::unique_ptr<TFileAssociations> m_asso;
  std::unique_ptr<TAudioSources> m_sources;

  // Device state of the run.
  QList<TCaptureDevice> m_videoDevices, m_audioDevices;
  QList<TCaptureFormat> m_videoFormats, m_audioFormats;
  QStringList m_audioPorts; // port names behind cmbAudioInput
  TSideJob m_listing;       // the devices, listed on the side
  bool m_listingStarted = false;
  bool m_devicesReady = false;
  TAssoTree *m_assoTree = nullptr;

public:
  // Controls, named as the dialog's description names them.
  QTabWidget *PageCtrl = nullptr;
  QPushButton *btnOK = nullptr, *btnClose = nullptr;
  QGroupBox *cgPlayList = nullptr, *cgFilePlay = nullptr, *cgMinForm = nullptr;
  QList<QCheckBox *> cgPlayListItems, cgFilePlayItems, cgMinFormItems;
  QComboBox *cmbVideoCapFilter = nullptr, *cmbVideoFormat = nullptr, *cmbAudioCapFilter = nullptr,
            *cmbAudioFormat = nullptr, *cmbAudioInput = nullptr;
  QPushButton *btnVideoPro = nullptr, *btnAudioPro = nullptr;
  QLineEdit *edtText = nullptr;
  QPushButton *btnTextFont = nullptr;
  QLineEdit *edtVideoDir = nullptr, *edtSize = nullptr, *edtCompressDir = nullptr,
            *edtCaptureDir = nullptr;
  QPushButton *btnVideoDir = nullptr, *btnCompressDir = nullptr, *btnCaptureDir = nullptr;
  QCheckBox *chkCompress = nullptr, *chkPart = nullptr, *chkDelFile = nullptr,
            *chkFormPos = nullptr, *chkResume = nullptr, *chkHardwareDecoding = nullptr;
  QTreeWidget *tvAssoFile = nullptr;
  QPushButton *btnAssoFileSelAll = nullptr, *btnAssoFileSelNo = nullptr;
};
