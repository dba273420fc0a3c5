// The three dialogs of the help menu: about the player, about the maker and
// quick start. Each is made once, has a fixed border with only a close box,
// shows centred on the screen and closes with its default button "确定".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TFrmAboutSoft final : public QDialog {
  Q_OBJECT
public:
  explicit TFrmAboutSoft(const QString &appFolder, QWidget *parent = nullptr);
  QLabel *lblVersion = nullptr, *lblUse = nullptr, *lblCopyRight = nullptr, *lblUrl = nullptr;
  QPushButton *btnOK = nullptr;

protected:
  // The version strings are read again at every showing.
  void showEvent(QShowEvent *event) override;
};

class TFrmAboutMe final : public QDialog {
  Q_OBJECT
public:
  explicit TFrmAboutMe(const QString &appFolder, QWidget *parent = nullptr);
  QLabel *lblURL = nullptr;
  QPushButton *btnOK = nullptr;
};

class TFrmQuickHelp final : public QDialog {
  Q_OBJECT
public:
  explicit TFrmQuickHelp(QWidget *parent = nullptr);
  QLabel *lblText = nullptr;
  QPushButton *btnOK = nullptr;
  // The fixed text, line by line.
  static QStringList Lines();
};
