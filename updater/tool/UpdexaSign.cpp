// UpdexaSign: prepares and checks signed update lists for Updexa (the
// commands and the list format: its --help, and the README's section for
// publishers). The private key must stay outside the program folder.
#include "UFile.h"
#include "UListXml.h"
#include "UPublic.h"
#include "USignature.h"
#include "UUpdateKeys.h"
#include "UpdexaBuildKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

// Writes the message to stderr and returns the exit code 1, so a command can end with "return
// Fail(...)". Normal results go to stdout through Print and stay apart from errors when output is
// redirected.
int Fail(const QString &message) {
  std::fprintf(stderr, "UpdexaSign: %s\n", message.toUtf8().constData());
  return 1;
}

void Print(const QString &line) {
  std::printf("%s\n", line.toUtf8().constData());
}

// The folder the key would lie in, resolved through links.
bool InsideProgramFolder(const QString &file) {
  // Resolves the parent folder and not the file, because canonicalFilePath gives an empty string
  // for a path that does not exist yet, as a key about to be made does not. The "/" added to both
  // sides makes the prefix test match whole folder names: "/opt/app2/" does not start with
  // "/opt/app/".
  const QString folder = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() + '/';
  const QString program = QFileInfo(AppFolder()).canonicalFilePath() + '/';
  return folder.startsWith(program);
}

// Usage and Help print this same text. The raw literal ends at the first closing parenthesis
// followed directly by a double quote, so the text itself must not contain that pair.
constexpr const char *kHelp = R"(UpdexaSign: prepares and checks signed update lists for Updexa.

  UpdexaSign genkey <private key>       make a key pair; prints the public key
  UpdexaSign pubkey <private key>       print the public key again
  UpdexaSign hash <list> <files>        write FileSize and SHA256 of every entry
  UpdexaSign sign <private key> <list> [--also <private key>]...
                                        write <list>.sig (one signature a key)
  UpdexaSign publish <private key> <list> <files> [--days N] [--version N]
                     [--also <private key>]...
                                        hash, stamp (ListVersion, Expires) and sign
  UpdexaSign check <list> <files> [--key <public key>]...
                                        verify a tree before it is uploaded
  UpdexaSign --help                     this text

<files> is the folder published at the server's address: the list lies in it
as UpdateFileList.xml (the name App.ini's UpdateFileList gives), <list>.sig
beside it, and every entry's file at <files>/<FileURL>.

The list: any root element, one child element per file, with these children
(a missing one reads as empty):
  ChkType     1 by version, 2 by date-time, 3 by size, other: always replaced
              (in a signed list the SHA256 decides instead, except for
              UpdateType 3, 4 and 5)
  UpdateType  0 put in place, 1 put in place and run with CmdLine,
              2 put in place and register (DllRegisterServer),
              3 zip archive holding FileName, 4 and 5 database file left in
              Update/ for the database updater
  FileName    shown name (for UpdateType 3 the file taken from the archive;
              the entry whose FileName is App.ini's AppMainExe gives the
              newest version and date)
  DestFile    path below the program folder (no "..", not absolute)
  FileURL     path below the server's address (percent-encoded)
  DateTime    yyyy-MM-dd HH:mm:ss (or yyyy/M/d H:mm:ss), local time
  Version     dotted numbers, compared number by number
  FileSize    bytes (written by hash)
  SHA256      hex digest (written by hash)
  CmdLine     parameters for UpdateType 1
The root's attributes ListVersion (only grows) and Expires
(yyyy-MM-ddTHH:mm:ssZ, UTC) are written by publish: a list expires after
--days days (90 by default, at most 3650); Updexa refuses an expired list and
one older than a list it accepted before.

Example:
  <?xml version="1.0" encoding="UTF-8"?>
  <UpdateFileList ListVersion="1767225600" Expires="2027-03-31T00:00:00Z">
    <File>
      <ChkType>1</ChkType><UpdateType>0</UpdateType>
      <FileName>KxPlayer</FileName><DestFile>KxPlayer</DestFile>
      <FileURL>files/KxPlayer</FileURL><DateTime>2026-12-31 12:00:00</DateTime>
      <Version>1.2.0.0</Version><FileSize>0</FileSize><SHA256></SHA256>
      <CmdLine></CmdLine>
    </File>
  </UpdateFileList>

Keys: Updexa trusts the public keys it was built with (the CMake setting
VIDORA_UPDATE_KEY, up to three parted by ";"); App.ini's PublicKey may add
one. Without any key Updexa reads lists unverified and updates data files
only. To change keys, build with the old and the new public key, sign with
both (--also) until every user has that build, then drop the old one.
)";

// A wrong command line gets the help on stderr and exit code 1; Help prints it to stdout with 0
// for a user who asked for it.
int Usage() {
  std::fprintf(stderr, "%s", kHelp);
  return 1;
}

int Help() {
  std::printf("%s", kHelp);
  return 0;
}

// The private keys of a sign or publish: the first, then every --also.
TResult<QStringList> KeyFiles(const QString &first, QStringList &options) {
  QStringList keys{first};
  // Each round takes one "--also" and its file out of the caller's options and searches again from
  // the start. From "--also b --days 30" the caller keeps "--days 30" and b joins the keys, so
  // Stamp sees nothing but its own pairs.
  for (qsizetype i = options.indexOf("--also"); i >= 0; i = options.indexOf("--also")) {
    if (i + 1 >= options.size())
      return TFailure{QStringLiteral("--also 后缺少私钥文件")};
    keys << options[i + 1];
    options.remove(i, 2);
  }
  // The limit counts the first key too, not just those given by --also.
  if (keys.size() > kMaxUpdateKeys)
    return TFailure{QStringLiteral("最多用 %1 个私钥签名").arg(kMaxUpdateKeys)};
  return keys;
}

int PrintPublicKey(const QByteArray &key) {
  Print("[App]");
  Print("PublicKey=" + QString::fromLatin1(key.toBase64()));
  return 0;
}

// The hash command passes no stamp; publish passes the one that Stamp filled, so digests and stamp
// go to WriteListDigests in one call.
int Hash(const QString &list, const QString &folder, const TListStamp *stamp = nullptr) {
  const TResult<QStringList> report = WriteListDigests(list, folder, stamp);
  if (!report)
    return Fail(report.Error());
  for (const QString &line : *report)
    Print(line);
  return 0;
}

int Sign(const QStringList &keyFiles, const QString &list) {
  QFile in(list);
  if (!in.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("无法读取 %1").arg(list));
  // The signatures cover the exact bytes of the file on disk. Any later change to the list, even
  // to its white space, makes them invalid, so signing has to be the last step.
  const QByteArray bytes = in.readAll();
  QByteArray sigs;
  for (const QString &keyFile : keyFiles) {
    const TResult<QByteArray> sig = SignEd25519(keyFile, bytes);
    if (!sig)
      return Fail(sig.Error());
    // Signatures are joined in the order of the key files with nothing between them. The .sig is
    // written only after every key has signed, so a key that fails leaves an existing .sig as it
    // was.
    sigs += *sig;
  }
  if (!WriteFileAtomic(list + ".sig", sigs))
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
  // -1 means that no --version was given; an accepted one is above 0.
  int64_t version = -1;
  // Options are read as name and value pairs. A name without a value, a value that is no number or
  // out of range, and an unknown name all end in Usage, whose non-zero result stops the publish
  // before the list is touched. If an option is repeated, the last one counts.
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
  // Catches a --version that is too low: if the list carries 5, then 5 is refused and 6 passes.
  if (version <= old.Version)
    return Fail(QStringLiteral("列表版本 %1 必须大于当前的 %2").arg(version).arg(old.Version));
  stamp.Version = version;
  stamp.Expires = QDateTime::currentDateTimeUtc().addDays(days);
  return 0;
}

int Check(const QString &list, const QString &folder, const QStringList &options) {
  // Keys given by --key are added to the built-in ones and do not replace them.
  QList<QByteArray> keys = BuiltInUpdateKeys();
  for (qsizetype i = 0; i < options.size(); i += 2) {
    if (options[i] != "--key" || i + 1 >= options.size())
      return Usage();
    keys += DecodeUpdateKeys(options[i + 1]);
  }
  const TResult<TTreeReport> report = CheckPublishedTree(list, folder, keys);
  // An error here means the check could not be done. Problems found in the tree are counted in the
  // report instead, and its lines are printed before the count turns the result into a failure.
  if (!report)
    return Fail(report.Error());
  for (const QString &line : report->Lines)
    Print(line);
  if (report->Problems > 0)
    return Fail(QStringLiteral("发现 %1 个问题，请改正后再发布").arg(report->Problems));
  Print(QStringLiteral("可以发布"));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Must come before any command runs, since Check reads these keys back through
  // BuiltInUpdateKeys.
  SetBuiltInUpdateKeys(QString::fromLatin1(kBuildUpdateKeys));
  QStringList args = app.arguments().mid(1);
  // value(0) gives an empty string when there are no arguments; it matches no command and ends in
  // Usage.
  const QString command = args.value(0);
  if (command == "--help" || command == "-h" || command == "help")
    return Help();
  if (command == "check" && args.size() >= 3)
    return Check(args[1], args[2], args.mid(3));
  if ((command == "sign" || command == "publish") && args.size() >= 3) {
    // sign has two fixed arguments after its name and publish three, so options start at 3 or 4.
    // For a publish without its folder, mid(4) is just empty and the size test below answers with
    // Usage.
    QStringList options = args.mid(command == "sign" ? 3 : 4);
    const TResult<QStringList> keyFiles = KeyFiles(args[1], options);
    if (!keyFiles)
      return Fail(keyFiles.Error());
    // sign knows no option but --also, which KeyFiles has already removed, so anything left over
    // is a mistake.
    if (command == "sign")
      return options.isEmpty() ? Sign(*keyFiles, args[2]) : Usage();
    if (args.size() < 4)
      return Usage();
    TListStamp stamp;
    // The order matters: Stamp reads the old version and picks the new one, Hash writes stamp and
    // digests into the list, and Sign then reads the finished bytes. A step that fails skips the
    // rest.
    int r = Stamp(args[2], options, stamp);
    if (r == 0)
      r = Hash(args[2], args[3], &stamp);
    if (r == 0)
      Print(QStringLiteral("列表版本 %1，有效期至 %2")
                .arg(stamp.Version)
                .arg(TListStamp::ExpiresText(stamp.Expires)));
    return r != 0 ? r : Sign(*keyFiles, args[2]);
  }
  if (command == "genkey" && args.size() == 2) {
    // Tested before the pair is made, so a refused path never receives a key.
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
  return Usage();
}
