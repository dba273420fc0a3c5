// The options dialog opening over big type lists: "SysAsso.dll" with 10,000,
// 20,000 and 200,000 types (or the counts given), each time from the dialog's
// open until its type tree stands, in private XDG folders. Offscreen unless
// there is a display.
// Usage: kxplayer_typetree_bench [count...]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

#include "PlayerSettings.h"
#include "TFrmOption.h"

namespace {

// A type list of count types in ten kinds, extensions of their own.
QByteArray TypeList(int count) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<List>\n";
  xml.reserve(qsizetype(count) * 120);
  for (int i = 0; i < count; ++i)
    xml += "<Type><FileExt>.t" + QByteArray::number(i, 36) + "</FileExt><FileDesc>类型 " +
           QByteArray::number(i) + "</FileDesc><FileKind>种类" + QByteArray::number(i % 10) +
           "</FileKind><FileIco></FileIco></Type>\n";
  return xml + "</List>\n";
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir xdg;
  qputenv("XDG_CONFIG_HOME", (xdg.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (xdg.path() + "/data").toUtf8());
  QApplication app(argc, argv);
  QList<int> counts;
  for (int i = 1; i < argc; ++i)
    counts << QByteArray(argv[i]).toInt();
  if (counts.isEmpty())
    counts = {10000, 20000, 200000};
  for (const int count : counts) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    QFile list(folder + "SysAsso.dll");
    if (!list.open(QIODevice::WriteOnly) || list.write(TypeList(count)) < 0)
      return 1;
    list.close();
    PlayerSettings settings;
    TFrmOption dialog(settings, folder + "System.ini", folder);
    QElapsedTimer t;
    t.start();
    dialog.show(); // fills the tree as it shows
    const qint64 ms = t.elapsed();
    int items = 0;
    if (auto *tree = dialog.findChild<QTreeWidget *>("tvAssoFile"))
      for (int g = 0; g < tree->topLevelItemCount(); ++g)
        items += tree->topLevelItem(g)->childCount();
    std::printf("%7d types: tree of %d filled in %lld ms\n", count, items,
                static_cast<long long>(ms));
    dialog.hide();
  }
  return 0;
}
