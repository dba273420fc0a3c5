// UpdexaSign: prepares signed update lists for Updexa.
//   UpdexaSign genkey <private key file>          new key pair; prints the PublicKey line
//   UpdexaSign pubkey <private key file>          prints the PublicKey line again
//   UpdexaSign hash <list> <files folder>         writes SHA256 and FileSize of every entry
//   UpdexaSign sign <private key file> <list>     writes <list>.sig
//   UpdexaSign publish <private key file> <list> <files folder> [--days N] [--version N]
//       hash, stamp the list (ListVersion, Expires: N days, 90 by default), then sign
// The private key must stay outside the program folder (it is never shipped).
#include "UFile.h"
#include "UListXml.h"
#include "UPublic.h"
#include "USignature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

int Fail(const QString &message) {
  std::fprintf(stderr, "UpdexaSign: %s\n", message.toUtf8().constData());
  return 1;
}

void Print(const QString &line) {
  std::printf("%s\n", line.toUtf8().constData());
}

// The folder the key would lie in, resolved through links.
bool InsideProgramFolder(const QString &file) {
  const QString folder = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() + '/';
  const QString program = QFileInfo(AppFolder()).canonicalFilePath() + '/';
  return folder.startsWith(program);
}

int Usage() {
  return Fail("用法: UpdexaSign genkey <私钥文件> | pubkey <私钥文件> | hash <列表> <文件夹> | "
              "sign <私钥文件> <列表> | publish <私钥文件> <列表> <文件夹> [--days 天数] "
              "[--version 版本]");
}

int PrintPublicKey(const QByteArray &key) {
  Print("[App]");
  Print("PublicKey=" + QString::fromLatin1(key.toBase64()));
  return 0;
}

int Hash(const QString &list, const QString &folder, const TListStamp *stamp = nullptr) {
  const TResult<QStringList> report = WriteListDigests(list, folder, stamp);
  if (!report)
    return Fail(report.Error());
  for (const QString &line : *report)
    Print(line);
  return 0;
}

int Sign(const QString &keyFile, const QString &list) {
  QFile in(list);
  if (!in.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("无法读取 %1").arg(list));
  const TResult<QByteArray> sig = SignEd25519(keyFile, in.readAll());
  if (!sig)
    return Fail(sig.Error());
  if (!WriteFileAtomic(list + ".sig", *sig))
    return Fail(QStringLiteral("无法写入 %1.sig").arg(list));
  Print(QStringLiteral("已签名: %1.sig").arg(list));
  return 0;
}

// The stamp of a list about to be published. Its version must exceed the
// one the list carries; by default it is the current time in seconds, so it
// grows even when the author rebuilds the list from scratch.
int Stamp(const QString &list, const QStringList &options, TListStamp &stamp) {
  const TResult<TListStamp> read = ReadListStamp(list);
  if (!read)
    return Fail(read.Error());
  const TListStamp &old = *read;
  int days = 90;
  int64_t version = -1;
  for (qsizetype i = 0; i < options.size(); i += 2) {
    bool ok = i + 1 < options.size();
    const qlonglong value = ok ? options[i + 1].toLongLong(&ok) : 0;
    if (ok && options[i] == "--days" && value > 0 && value <= 3650)
      days = int(value);
    else if (ok && options[i] == "--version" && value > 0)
      version = value;
    else
      return Usage();
  }
  if (version < 0)
    version = std::max<int64_t>(QDateTime::currentSecsSinceEpoch(), old.Version + 1);
  if (version <= old.Version)
    return Fail(QStringLiteral("列表版本 %1 必须大于当前的 %2").arg(version).arg(old.Version));
  stamp.Version = version;
  stamp.Expires = QDateTime::currentDateTimeUtc().addDays(days);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const QString command = args.value(0);
  if (command == "genkey" && args.size() == 2) {
    if (InsideProgramFolder(args[1]))
      return Fail("私钥不能放在程序文件夹中，请指定程序文件夹以外的路径");
    const TResult<QByteArray> key = GenerateKeyPair(args[1]);
    if (!key)
      return Fail(key.Error());
    Print(QStringLiteral("私钥已写入 %1（仅本用户可读），请妥善保管").arg(args[1]));
    Print("将下面一行写入 App.ini:");
    return PrintPublicKey(*key);
  }
  if (command == "pubkey" && args.size() == 2) {
    const TResult<QByteArray> key = PublicKeyOf(args[1]);
    return key ? PrintPublicKey(*key) : Fail(key.Error());
  }
  if (command == "hash" && args.size() == 3)
    return Hash(args[1], args[2]);
  if (command == "sign" && args.size() == 3)
    return Sign(args[1], args[2]);
  if (command == "publish" && args.size() >= 4) {
    TListStamp stamp;
    int r = Stamp(args[2], args.mid(4), stamp);
    if (r == 0)
      r = Hash(args[2], args[3], &stamp);
    if (r == 0)
      Print(QStringLiteral("列表版本 %1，有效期至 %2")
                .arg(stamp.Version)
                .arg(TListStamp::ExpiresText(stamp.Expires)));
    return r != 0 ? r : Sign(args[1], args[2]);
  }
  return Usage();
}
