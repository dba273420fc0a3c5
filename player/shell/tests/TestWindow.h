// A main window for one test: its own program folder and single-copy name,
// and both removed again when the test is done.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <sys/mman.h>

#include "TFrmMain.h"
#include "TMapFile.h"

struct TTestWindow {
  QTemporaryDir app;
  const QString instance = "kxtest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::unique_ptr<TFrmMain> w;

  ~TTestWindow() {
    Stop();
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  // (Re)starts the window on the same folder, with these command-line
  // parameters, and shows it.
  TFrmMain &Start(const QStringList &arguments = {}) {
    Stop();
    TStartOptions o;
    o.AppFolder = app.path() + "/";
    o.InstanceName = instance;
    o.Arguments = arguments;
    w = std::make_unique<TFrmMain>(o);
    w->show();
    return *w;
  }
  void Stop() {
    if (w)
      w->close();
    w.reset();
  }
};
