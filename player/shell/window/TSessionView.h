// The session's state on the main window's widgets (TFrmMain.ui): the
// title and the info bar's labels, the position and volume bars, the
// actions' enabled state and check marks, the pictures of the video window,
// and the session's requests of the window (full screen, the minimal
// interface, stay-on-top, showing, closing) with the modes' news back.
#pragma once

#include <QObject>

class QMainWindow;
class TMediaGraph;
class TPlayerSession;
class TTrackBar;
class TWindowModes;
namespace Ui {
class TFrmMain;
}

class TSessionView final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSessionView)

public:
  struct TParts {
    QMainWindow *Window = nullptr; // owns the view
    Ui::TFrmMain *Ui = nullptr;
    TTrackBar *Volume = nullptr;
    TWindowModes *Modes = nullptr;
    TMediaGraph *Graph = nullptr;
  };
  TSessionView(const TParts &parts, TPlayerSession &session);

signals:
  // A picture came or went, or its size changed.
  void PictureChanged();
};
