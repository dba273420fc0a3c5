// Temporary XDG folders for tests of the MIME store.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QTemporaryDir>

// XDG folders of the test's own; desktop-specific mimeapps.list files would
// take precedence, so XDG_CURRENT_DESKTOP goes for the test's duration.
class XdgSandbox {
public:
  XdgSandbox() {
    for (const char *name : kNames)
      saved << qgetenv(name);
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    QDir().mkpath(root.path() + "/config");
    QDir().mkpath(root.path() + "/data/applications");
  }
  ~XdgSandbox() {
    for (int i = 0; i < 3; ++i) {
      if (saved[i].isNull())
        qunsetenv(kNames[i]);
      else
        qputenv(kNames[i], saved[i]);
    }
  }
  QString Config() const { return root.path() + "/config"; }
  QString Data() const { return root.path() + "/data"; }
  QTemporaryDir root;

private:
  static constexpr const char *kNames[3] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                            "XDG_CURRENT_DESKTOP"};
  QList<QByteArray> saved;
};
