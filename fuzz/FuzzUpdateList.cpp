// The update list on hostile documents, unsigned and signed with a key the
// target makes itself: the analysis gives entries or says why not, and an entry
// that is not refused always lands inside the program folder.
#include "FuzzListKey.h"
#include "TXMLAnalyse.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static QCoreApplication app(*argc, *argv);
  fuzzsupport::ListKey();
  QDir().mkpath(fuzzsupport::Scratch() + QStringLiteral("app/Update"));
  fuzzsupport::WriteBytes(fuzzsupport::Scratch() + QStringLiteral("app/App.ini"),
                          "[Application]\r\nDBCount=1\r\n[DB1]\r\nPath=a.db\r\nVersion=1\r\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const bool signedList = size > 0 && data[0] == 'S';
  const QByteArray list = Input(data, size).mid(signedList ? 1 : 0);
  const QString app = Scratch() + QStringLiteral("app/");
  TXMLAnalyse analyse;
  analyse.SetServerURL(QStringLiteral("http://127.0.0.1:9/"));
  analyse.SetLocalPath(app);
  analyse.ListFile = Scratch() + QStringLiteral("UpdateList.xml");
  WriteBytes(analyse.ListFile, list);
  if (signedList) {
    WriteBytes(analyse.ListFile + QStringLiteral(".sig"),
               SignEd25519(ListKey().PrivateKeyFile, list).ValueOr({}));
    analyse.Keys = {ListKey().PublicKey};
  }
  const TListResult result = analyse.Analyse();
  FUZZ_CHECK(result.Ok() || (result.Entries.empty() && !result.Error.isEmpty()));
  for (const auto &e : result.Entries) {
    if (!e->Refused.isEmpty())
      continue;
    FUZZ_CHECK(QFileInfo(e->LocalFile).absoluteFilePath().startsWith(app));
    FUZZ_CHECK(
        QFileInfo(e->TempFile).absoluteFilePath().startsWith(app + QStringLiteral("Update/")));
    FUZZ_CHECK(!signedList || e->Sha256.size() == 32);
  }
  return 0;
}
