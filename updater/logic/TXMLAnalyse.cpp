#include "TXMLAnalyse.h"

#include "UFile.h"
#include "UListXml.h"
#include "UPublic.h"
#include "USignature.h"

#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// A list is a few hundred entries; anything far larger is not a list.
constexpr int64_t kMaxListBytes = 32 << 20;
constexpr int64_t kMaxSignatureBytes = 4096;

struct TDocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

// Text of the first child element called name ("" when missing).
QString ChildText(xmlNode *parent, const char *name) {
  for (xmlNode *c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) {
      xmlChar *content = xmlNodeGetContent(c);
      const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content));
      xmlFree(content);
      return text;
    }
  }
  return {};
}

TResult<int64_t> ChildInteger(xmlNode *parent, const char *name, int64_t low, int64_t high) {
  bool ok = false;
  const int64_t v = ChildText(parent, name).trimmed().toLongLong(&ok, 10);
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
  if (stamp.Expires.isValid() && QDateTime::currentDateTimeUtc() > stamp.Expires)
    return TListResult::Failed(
        TListFault::lfRefused,
        QStringLiteral("更新列表已于 %1 过期（列表已过时，或本机时钟不正确），已拒绝")
            .arg(stamp.Expires.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
  ListVersion = stamp.Version;
  return {};
}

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

void TXMLAnalyse::SetServerURL(const QString &url) {
  ServerURL = url.endsWith('/') ? url : url + '/';
}

void TXMLAnalyse::SetLocalPath(const QString &folder) {
  LocalPath = folder.endsWith('/') ? folder : folder + '/';
}

TTransferResult TXMLAnalyse::DownloadList(const TWorkLink &link) {
  if (!Transfer.Valid())
    return {};
  TTransferRun list = Transfer;
  list.Limits.MaxBytes = kMaxListBytes;
  TTransferResult result = list.Download(link, ListURL, ListFile);
  if (result && !PublicKey.isEmpty()) {
    // A signature left from an earlier list must never vouch for this one.
    QFile::remove(ListFile + ".sig");
    TTransferRun signature = Transfer;
    signature.Limits.MaxBytes = kMaxSignatureBytes;
    result.Error = signature.Download(link, ListURL + ".sig", ListFile + ".sig").Error;
  }
  return result;
}

TListResult TXMLAnalyse::LoadList() {
  if (!QFileInfo(ListFile).isFile())
    return TListResult::Failed(TListFault::lfMissing, QStringLiteral("更新列表不存在"));
  return Analyse();
}

TListResult TXMLAnalyse::Analyse() {
  QFile file(ListFile);
  if (!file.open(QIODevice::ReadOnly))
    return Unreadable(QStringLiteral("无法读取更新列表"));
  const QByteArray bytes = file.read(kMaxListBytes + 1);
  if (bytes.size() > kMaxListBytes)
    return Unreadable(QStringLiteral("更新列表过大"));
  file.close();

  if (!PublicKey.isEmpty()) {
    QFile sigFile(ListFile + ".sig");
    QByteArray sig;
    if (sigFile.open(QIODevice::ReadOnly))
      sig = sigFile.read(kMaxSignatureBytes);
    if (!VerifyEd25519(PublicKey, bytes, sig)) {
      emit logLine(QStringLiteral("更新列表没有有效的签名，已拒绝"));
      return TListResult::Failed(TListFault::lfUnsigned,
                                 QStringLiteral("更新列表的签名无效或缺失"));
    }
  }

  // No network access and no entity substitution while parsing.
  std::unique_ptr<xmlDoc, TDocFree> doc(
      xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, ListEncodingOverride(bytes),
                    XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
  if (!doc)
    return Unreadable(QStringLiteral("更新列表不是有效的 XML"));
  xmlNode *root = xmlDocGetRootElement(doc.get());
  if (!root)
    return Unreadable(QStringLiteral("更新列表没有根元素"));

  ListVersion = 0;
  const bool signedList = !PublicKey.isEmpty();
  if (signedList) {
    if (TListResult stamped = CheckStamp(root); !stamped)
      return stamped;
  }

  QList<xmlNode *> children;
  for (xmlNode *c = root->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE)
      children.append(c);

  TListResult result;
  for (qsizetype i = 0; i < children.size(); ++i) {
    xmlNode *node = children[i];
    emit analyse(int(children.size()), int(i + 1));
    auto entry = std::make_unique<TUpdateFile>();
    entry->BaseFolder = LocalPath;
    entry->IniFile = LocalPath + "App.ini";
    const TResult<int64_t> chk = ChildInteger(node, "ChkType", INT32_MIN, INT32_MAX);
    const TResult<int64_t> upd = ChildInteger(node, "UpdateType", INT32_MIN, INT32_MAX);
    if (!chk || !upd)
      return Unreadable(!chk ? chk.Error() : upd.Error());
    // The list's numbers are kept; out of range they become "always create"
    // and "no known installation".
    entry->ChkType = *chk >= 0 && *chk <= 255 ? TChkType(*chk) : TChkType::ctAlways;
    entry->UpdateType = *upd >= 0 && *upd <= 255 ? TUpdateType(*upd) : TUpdateType::utUnknown;
    entry->FileName = ChildText(node, "FileName");
    entry->SetDestFile(ChildText(node, "DestFile"));
    entry->SourceURL = ServerURL + ChildText(node, "FileURL");
    const QString dateText = ChildText(node, "DateTime");
    entry->DateTime = ParseListDateTime(dateText);
    if (!entry->DateTime.isValid())
      return Unreadable(QStringLiteral("更新列表中的日期“%1”无法识别").arg(dateText));
    entry->Version = ChildText(node, "Version");
    const TResult<int64_t> size = ChildInteger(node, "FileSize", INT64_MIN, INT64_MAX);
    if (!size)
      return Unreadable(size.Error());
    entry->FileSize = *size;
    entry->CmdLine = ChildText(node, "CmdLine");
    const QString sha = ChildText(node, "SHA256").trimmed();
    if (!sha.isEmpty()) {
      entry->Sha256 = FromHexText(sha);
      if (entry->Sha256.size() != 32 && entry->Refused.isEmpty())
        entry->Refused = QStringLiteral("SHA256“%1”格式错误").arg(sha);
    } else if (!PublicKey.isEmpty() && entry->Refused.isEmpty()) {
      entry->Refused = QStringLiteral("已签名的列表中缺少 SHA256");
    }
    entry->Check();
    if (signedList && entry->Refused.isEmpty())
      entry->Refused = Rollback(*entry);
    if (!entry->Refused.isEmpty())
      emit logLine(QStringLiteral("拒绝 %1：%2").arg(entry->FileName, entry->Refused));
    if (entry->LocalState != TUpdateFile::lsCurrent)
      result.Entries.push_back(std::move(entry));
  }
  return result;
}
