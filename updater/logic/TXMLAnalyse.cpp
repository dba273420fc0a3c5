/*
 * Turns a published update list into the entries that still need work, trusting nothing in it
 * before its signature is checked. DownloadList fetches the list, and with keys its signature, to
 * disk; LoadList and Analyse then read those files back. Whether Keys is empty decides the rules
 * for the whole run: with keys come the signature, CheckStamp and Rollback, without them
 * CodeWithoutKey. ServerURL and LocalPath are prefixes of what Analyse builds, so they must be set
 * before it runs.
 */
#include "TXMLAnalyse.h"

#include "TAppSettings.h"
#include "UFile.h"
#include "UListXml.h"
#include "UPublic.h"
#include "USignature.h"
#include "UXml.h"

#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// A list is a few hundred entries; anything far larger is not a list.
constexpr int64_t kMaxListBytes = 32 << 20;
// Well above the 192 bytes of three signatures, the most VerifyAnyEd25519 accepts. It bounds both
// the download and the later read.
constexpr int64_t kMaxSignatureBytes = 4096;

// The first child element called name (nullptr when missing).
xmlNode *Child(xmlNode *parent, const char *name) {
  for (xmlNode *c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0)
      return c;
  return nullptr;
}

// Text of the first child element called name ("" when missing); fails
// when longer than maxBytes.
TResult<QString> ChildText(xmlNode *parent, const char *name,
                           qsizetype maxBytes = TXMLAnalyse::kMaxTextBytes) {
  // A missing child is a success with an empty text, so each caller decides whether the element is
  // required. Analyse lets Version and CmdLine be absent this way.
  xmlNode *c = Child(parent, name);
  if (!c)
    return QString();
  const std::optional<QString> text = ElementText(c, maxBytes);
  if (!text)
    return TFailure{QStringLiteral("更新列表中的 %1 过长（超过 %2 字节）").arg(name).arg(maxBytes)};
  return *text;
}

// Makes the element mandatory: a missing or over-long text becomes "", which toLongLong rejects
// just as it rejects "abc". Blanks around the number are fine, so " 12 " gives 12, and both low
// and high are themselves allowed.
TResult<int64_t> ChildInteger(xmlNode *parent, const char *name, int64_t low, int64_t high) {
  bool ok = false;
  const int64_t v = ChildText(parent, name, 64).ValueOr(QString()).trimmed().toLongLong(&ok, 10);
  if (!ok || v < low || v > high)
    return TFailure{QStringLiteral("更新列表中的 %1 不是整数").arg(name)};
  return v;
}

TListResult Unreadable(const QString &why) {
  return TListResult::Failed(TListFault::lfUnreadable, why);
}

} // namespace

TListResult TListResult::Failed(TListFault fault, const QString &error) {
  TListResult r;
  r.Fault = fault;
  r.Error = error;
  return r;
}

TXMLAnalyse::TXMLAnalyse(QObject *parent) : QObject(parent) {}

// An equal version passes, so the same list can be analysed again: with AcceptedListVersion 7, a
// list of version 7 is used and one of version 6 refused. A list without the attribute counts as
// version 0 and is refused once anything higher was accepted. AcceptedListVersion itself is not
// raised here.
TListResult TXMLAnalyse::CheckStamp(xmlNode *root) {
  TListStamp stamp;
  if (const TStatus read = stamp.ReadFrom(root); !read)
    return Unreadable(read.Error());
  // A validly signed list from the past, sent again, must not take the
  // program back: older than what was accepted, or expired, it is refused.
  if (stamp.Version < AcceptedListVersion)
    return TListResult::Failed(TListFault::lfRefused,
                               QStringLiteral("更新列表的版本（%1）低于已接受的版本（%2），"
                                              "可能是旧的列表被重放，已拒绝")
                                   .arg(stamp.Version)
                                   .arg(AcceptedListVersion));
  // A list without Expires has an invalid date and does not expire. The comparison is in UTC; only
  // the message shows local time.
  if (stamp.Expires.isValid() && QDateTime::currentDateTimeUtc() > stamp.Expires)
    return TListResult::Failed(
        TListFault::lfRefused,
        QStringLiteral("更新列表已于 %1 过期（列表已过时，或本机时钟不正确），已拒绝")
            .arg(stamp.Expires.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
  ListVersion = stamp.Version;
  return {};
}

// Looks first at the main program, whose version is compared with AppVersion, then at the
// executable found on disk, whose own version text is compared. An entry without a Version passes
// both, as there is nothing to compare.
QString TXMLAnalyse::Rollback(const TUpdateFile &e) const {
  // Compared number by number, as the check by version compares.
  if (!AppMainExe.isEmpty() && AsciiUpper(e.FileName) == AsciiUpper(AppMainExe) &&
      !AppVersion.isEmpty() && !e.Version.isEmpty() &&
      CompareVersionText(e.Version, AppVersion) < 0)
    return QStringLiteral("版本 %1 低于已安装的版本 %2，不降级").arg(e.Version, AppVersion);
  if (!QFileInfo(e.LocalFile).isFile() || !HasAttributes(e.LocalFile, faExecutable))
    return {};
  // A file gone since it was looked at has no version to protect.
  const QString installed = FileVersionText(e.LocalFile).ValueOr(QStringLiteral("0.0.0.0"));
  if (installed != "0.0.0.0" && !e.Version.isEmpty() &&
      CompareVersionText(e.Version, installed) < 0)
    return QStringLiteral("版本 %1 低于已安装的程序（%2），不降级").arg(e.Version, installed);
  return {};
}

// Judges an entry in three ways: by what would be done with it, by whether it names the main
// program, and by whether the target looks like code.
QString TXMLAnalyse::CodeWithoutKey(const TUpdateFile &e) const {
  if (e.UpdateType == TUpdateType::utCopyRun || e.UpdateType == TUpdateType::utCopyRegister)
    return QStringLiteral("未配置更新签名公钥，不安装会运行或加载的文件");
  const QString name = FileNameOf(e.LocalFile);
  // Both the target's own file name and the listed FileName are compared, since an entry can write
  // to a name other than the one it lists.
  const bool program = !AppMainExe.isEmpty() && (AsciiUpper(name) == AsciiUpper(AppMainExe) ||
                                                 AsciiUpper(e.FileName) == AsciiUpper(AppMainExe));
  // For an archive, FileName is the name inside it, so that name is examined as well as the
  // target.
  if (program || LooksLikeCode(e.LocalFile) ||
      (e.UpdateType == TUpdateType::utZip && LooksLikeCode(e.FileName)))
    return QStringLiteral("未配置更新签名公钥，不更新程序和共享库");
  return {};
}

// Analyse joins this with FileURL by plain concatenation, so the slash has to be there already.
void TXMLAnalyse::SetServerURL(const QString &url) {
  ServerURL = url.endsWith('/') ? url : url + '/';
}

void TXMLAnalyse::SetLocalPath(const QString &folder) {
  LocalPath = folder.endsWith('/') ? folder : folder + '/';
}

TTransferResult TXMLAnalyse::DownloadList(const TWorkLink &link) {
  if (!Transfer.Valid())
    return {};
  // Each download works on its own copy, so neither size limit stays behind in Transfer or reaches
  // the other download.
  TTransferRun list = Transfer;
  list.Limits.MaxBytes = kMaxListBytes;
  TTransferResult result = list.Download(link, ListURL, ListFile);
  if (result && !Keys.isEmpty()) {
    // A signature left from an earlier list must never vouch for this one.
    QFile::remove(ListFile + ".sig");
    TTransferRun signature = Transfer;
    signature.Limits.MaxBytes = kMaxSignatureBytes;
    // Only the error is taken over; the rest of the result still describes the download of the
    // list.
    result.Error = signature.Download(link, ListURL + ".sig", ListFile + ".sig").Error;
  }
  return result;
}

TListResult TXMLAnalyse::LoadList() {
  if (!QFileInfo(ListFile).isFile())
    return TListResult::Failed(TListFault::lfMissing, QStringLiteral("更新列表不存在"));
  return Analyse();
}

// Bad input ends in one of two ways. A malformed field fails the whole list and drops the entries
// built so far, while a broken installation rule only sets Refused on its entry, which stays in
// the result unless the file is already current.
TListResult TXMLAnalyse::Analyse() {
  QFile file(ListFile);
  if (!file.open(QIODevice::ReadOnly))
    return Unreadable(QStringLiteral("无法读取更新列表"));
  // Asking for one byte more than the limit tells a list of exactly 32 MiB, which passes, from a
  // larger one, without reading all of the larger one.
  const QByteArray bytes = file.read(kMaxListBytes + 1);
  if (bytes.size() > kMaxListBytes)
    return Unreadable(QStringLiteral("更新列表过大"));
  file.close();

  const bool signedList = !Keys.isEmpty();
  if (signedList) {
    QFile sigFile(ListFile + ".sig");
    QByteArray sig;
    // A signature file that cannot be opened leaves sig empty, which the check below rejects like
    // a wrong signature.
    if (sigFile.open(QIODevice::ReadOnly))
      sig = sigFile.read(kMaxSignatureBytes);
    // Checked before the parser sees anything, and on the same bytes that are parsed below, so a
    // change of the file in between has no effect.
    if (!VerifyAnyEd25519(Keys, bytes, sig)) {
      emit logLine(QStringLiteral("更新列表没有有效的签名，已拒绝"));
      return TListResult::Failed(TListFault::lfUnsigned,
                                 QStringLiteral("更新列表的签名无效或缺失"));
    }
  }

  // No network access, no entities.
  const TResult<TXmlDocPtr> doc =
      ReadSafeXml(bytes, ListEncodingOverride(bytes), XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
  if (!doc)
    return Unreadable(QStringLiteral("更新列表") + doc.Error());
  xmlNode *root = xmlDocGetRootElement(doc->get());
  if (!root)
    return Unreadable(QStringLiteral("更新列表没有根元素"));

  // Cleared first, so that an unsigned list or one refused by CheckStamp does not keep the number
  // of an earlier run.
  ListVersion = 0;
  if (signedList) {
    if (TListResult stamped = CheckStamp(root); !stamped)
      return stamped;
  }

  // Collected before the loop because the progress signal needs the total. Every child element
  // counts as an entry, whatever its name.
  QList<xmlNode *> children;
  for (xmlNode *c = root->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE)
      children.append(c);

  const QStringList dbList = DBList ? *DBList : TAppSettings::Load(LocalPath).DBList;
  TListResult result;
  for (qsizetype i = 0; i < children.size(); ++i) {
    xmlNode *node = children[i];
    emit analyse(int(children.size()), int(i + 1));
    auto entry = std::make_unique<TUpdateFile>();
    entry->BaseFolder = LocalPath;
    entry->IniFile = LocalPath + "App.ini";
    // Text that is no 32-bit number fails the list, but a number outside 0 to 255 only falls back
    // below: UpdateType 300 becomes utUnknown, while "abc" ends the analysis.
    const TResult<int64_t> chk = ChildInteger(node, "ChkType", INT32_MIN, INT32_MAX);
    const TResult<int64_t> upd = ChildInteger(node, "UpdateType", INT32_MIN, INT32_MAX);
    if (!chk || !upd)
      return Unreadable(!chk ? chk.Error() : upd.Error());
    // The list's numbers are kept; out of range they become "always create"
    // and "no known installation".
    entry->ChkType = *chk >= 0 && *chk <= 255 ? TChkType(*chk) : TChkType::ctAlways;
    entry->UpdateType = *upd >= 0 && *upd <= 255 ? TUpdateType(*upd) : TUpdateType::utUnknown;
    QString texts[6];
    const char *const names[6] = {"FileName", "DestFile", "FileURL",
                                  "DateTime", "Version",  "CmdLine"};
    // The position in names matters: the first three are paths with their own limit, and the code
    // below picks the texts by index.
    for (int t = 0; t < 6; ++t) {
      const TResult<QString> text =
          ChildText(node, names[t], t < 3 ? kMaxPathBytes : kMaxTextBytes);
      if (!text)
        return Unreadable(text.Error());
      texts[t] = *text;
    }
    entry->FileName = texts[0];
    entry->SetDestFile(texts[1]);
    entry->SourceURL = ServerURL + texts[2];
    entry->DateTime = ParseListDateTime(texts[3]);
    if (!entry->DateTime.isValid())
      return Unreadable(QStringLiteral("更新列表中的日期“%1”无法识别").arg(texts[3]));
    entry->Version = texts[4];
    // Negative sizes are let through here on purpose of the check below, which refuses just that
    // entry instead of failing the list.
    const TResult<int64_t> size = ChildInteger(node, "FileSize", INT64_MIN, INT64_MAX);
    if (!size)
      return Unreadable(size.Error());
    entry->FileSize = *size;
    entry->CmdLine = texts[5];
    // An over-long digest becomes "?", which is not empty and not hex, so it is refused as
    // malformed rather than taken for a missing one.
    const QString sha = ChildText(node, "SHA256", 256).ValueOr(QStringLiteral("?")).trimmed();
    if (!sha.isEmpty()) {
      entry->Sha256 = FromHexText(sha);
      // 64 hex digits give the 32 bytes wanted; malformed text gives none. Here and below, an
      // entry keeps the first reason found.
      if (entry->Sha256.size() != 32 && entry->Refused.isEmpty())
        entry->Refused = QStringLiteral("SHA256“%1”格式错误").arg(sha.left(80));
    } else if (signedList && entry->Refused.isEmpty()) {
      entry->Refused = QStringLiteral("已签名的列表中缺少 SHA256");
    }
    if (entry->FileSize < 0 && entry->Refused.isEmpty()) // no download could ever match it
      entry->Refused = QStringLiteral("列表中的文件大小 %1 无效").arg(entry->FileSize);
    if (entry->UpdateType == TUpdateType::utZip && entry->Refused.isEmpty()) {
      // Backslashes are turned first so that "a\..\b" splits into "a", ".." and "b" and is
      // refused. A name such as "a..b" passes, as only a whole part equal to ".." counts.
      const QString inner = QString(entry->FileName).replace('\\', '/');
      if (inner.isEmpty() || inner.startsWith('/') || inner.split('/').contains(".."))
        entry->Refused = QStringLiteral("压缩包中的文件名“%1”超出下载文件夹").arg(entry->FileName);
    }
    entry->DBList = dbList;
    // A signed digest says what the file must be; an archive's or a
    // database's digest is that of the download, not of the installed file.
    entry->DigestDecides = signedList && entry->Sha256.size() == 32 &&
                           entry->UpdateType != TUpdateType::utZip &&
                           !IsDatabaseType(entry->UpdateType);
    entry->Check();
    if (signedList && entry->Refused.isEmpty())
      entry->Refused = Rollback(*entry);
    // A file that is already current would not be installed, so it needs no refusal.
    if (!signedList && entry->Refused.isEmpty() && entry->LocalState != TUpdateFile::lsCurrent)
      entry->Refused = CodeWithoutKey(*entry);
    if (!entry->Refused.isEmpty())
      emit logLine(QStringLiteral("拒绝 %1：%2").arg(entry->FileName, entry->Refused));
    if (entry->LocalState != TUpdateFile::lsCurrent)
      result.Entries.push_back(std::move(entry));
  }
  return result;
}
