/*
 * Gives the updater tests a real environment on the local machine: server processes on loopback
 * ports, signed lists, zip archives and an application folder in a temporary directory. Entries
 * made with TListEntry or FileEntry become XML through BuildList, Put lays files into the folder
 * nginx serves, and WriteIni points the application at a server. Fetch, Check, Download and
 * Install turn steps that end with a signal into blocking calls. A server's Url has a usable port
 * only after Start has succeeded, and a TKeyPair can sign only after Make.
 */
#include "UpdexaTestSupport.h"

#include "TestSupport.h"
#include "USignature.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>
#include <unistd.h>
#include <zip.h>

namespace updexatest {

namespace {

// Returns empty bytes if the converter is unavailable or a character has no place in GBK. GBK
// needs at most two bytes for a character and UTF-8 at least one, so twice the input length is
// always enough room.
QByteArray Utf8ToGbk(const QString &text) {
  QByteArray in = text.toUtf8();
  QByteArray out(in.size() * 2 + 16, '\0');
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == iconv_t(-1))
    return {};
  char *src = in.data();
  char *dst = out.data();
  size_t inLeft = size_t(in.size()), outLeft = size_t(out.size());
  const size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (r == size_t(-1))
    return {};
  // iconv lowers outLeft by what it wrote. For 皮, 3 bytes in, the buffer has 22 bytes; 2 are
  // written, 20 stay unused and the result is cut to 2.
  out.truncate(out.size() - qsizetype(outLeft));
  return out;
}

QString Escape(const QString &t) {
  return t.toHtmlEscaped();
}

// Port 0 lets the system choose a free port. The probe closes on return, so another process may
// take the port before nginx binds it; TNginx::Start therefore tries several times. 0 means that
// no port was found.
int FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  return probe.serverPort();
}

bool PortAnswers(int port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, quint16(port));
  return s.waitForConnected(200);
}

// Starts a step and runs the event loop until finished brings its result.
template <class Result, class T, class Signal, class Start>
Result UntilFinished(T &object, Signal finished, Start start) {
  // The connection is made before start runs, so a result signalled during the start itself is not
  // lost. Being declared after got, context is destroyed first, which cuts the connection before
  // the variable the lambda writes to goes away.
  std::optional<Result> got;
  QObject context;
  QObject::connect(&object, finished, &context, [&](const Result &r) { got = r; });
  // A refused start or a wait of over two minutes marks the test as failed but does not stop it:
  // the caller goes on with a default Result.
  if (!start()) {
    ADD_FAILURE() << "the step did not start";
    return Result();
  }
  if (!testsupport::WaitFor([&] { return got.has_value(); }, 120000)) {
    ADD_FAILURE() << "the step did not end";
    return Result();
  }
  return *got;
}

} // namespace

TTransferResult Fetch(TTransfer &transfer, const QString &url, const QString &file,
                      int64_t expectedSize) {
  return UntilFinished<TTransferResult>(transfer, &TTransfer::finished,
                                        [&] { return transfer.Start(url, file, expectedSize); });
}

TTransferResult FetchOnce(TTransfer &transfer, const QString &url, const QString &file,
                          int64_t expectedSize) {
  return UntilFinished<TTransferResult>(
      transfer, &TTransfer::finished, [&] { return transfer.StartOnce(url, file, expectedSize); });
}

TCheckResult Check(TUpdateCheck &check, const QString &serverURL) {
  return UntilFinished<TCheckResult>(check, &TUpdateCheck::finished,
                                     [&] { return check.Start(serverURL); });
}

TDownloadResult Download(TUpdater &updater, const TSharedUpdateList &rows) {
  return UntilFinished<TDownloadResult>(updater, &TUpdater::downloadFinished,
                                        [&] { return updater.StartDownload(rows); });
}

TInstallResult Install(TUpdater &updater, const TSharedUpdateList &rows,
                       const QString &lastVersion) {
  return UntilFinished<TInstallResult>(updater, &TUpdater::installFinished,
                                       [&] { return updater.StartInstall(rows, lastVersion); });
}

TNginx::TNginx() = default;

// Runs before the members are destroyed, so the server has ended before its temporary folder is
// removed. nginx gets five seconds to end by itself and is killed after that.
TNginx::~TNginx() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.terminate(); // SIGTERM to its process id
    if (!m_process.waitForFinished(5000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
}

QString TNginx::Root() const {
  return m_dir.path() + "/root/";
}
QString TNginx::Url() const {
  return QStringLiteral("%1://127.0.0.1:%2/").arg(m_tls ? "https" : "http").arg(m_port);
}

// The certificate exists only after Start(true), which has openssl write it.
QString TNginx::CertFile() const {
  return m_dir.path() + "/cert.pem";
}

bool TNginx::Put(const QString &relPath, const QByteArray &bytes) const {
  return testsupport::WriteFile(Root() + relPath, bytes);
}

// One line per logged request, status first, such as "200 /files/data.txt". Requests under
// /limited/ are not among them, since that location has its own access_log, which replaces the
// general one.
QStringList TNginx::Requests() const {
  const QString log = QString::fromUtf8(testsupport::ReadFile(m_dir.path() + "/logs/access.log"));
  return log.split('\n', Qt::SkipEmptyParts);
}

// These lines also end with the Range header, so a resumed transfer can be told from a fresh one:
// "206 /limited/a.zip bytes=65536-" against "200 /limited/a.zip -".
QStringList TNginx::LimitedRequests() const {
  const QString log = QString::fromUtf8(testsupport::ReadFile(m_dir.path() + "/logs/limited.log"));
  return log.split('\n', Qt::SkipEmptyParts);
}

THostileServer::~THostileServer() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

// The script has to print its port as the first line of its standard output. Only the error
// channel is forwarded, so that line stays readable here.
bool THostileServer::Start() {
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start("python3", {UPDEXA_HOSTILE_SERVER});
  if (!m_process.waitForStarted(5000))
    return false;
  if (!testsupport::WaitFor([&] { return m_process.canReadLine(); }, 10000) &&
      !m_process.waitForReadyRead(5000))
    return false;
  // toInt gives 0 for text that is not a number, which then counts as a failed start.
  m_port = m_process.readLine().trimmed().toInt();
  return m_port > 0;
}

QString THostileServer::Url() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QStringList THostileServer::Requests() const {
  // A plain socket, not our own transfer: that is what is tested.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
  QByteArray answer;
  if (socket.waitForConnected(5000)) {
    // With HTTP/1.0 and Connection: close the end of the answer is the end of the connection, so
    // the loop can read until nothing more comes and needs no length.
    socket.write("GET /log HTTP/1.0\r\nConnection: close\r\n\r\n");
    while (socket.waitForReadyRead(5000))
      answer += socket.readAll();
    answer += socket.readAll();
  }
  // The body starts after the blank line that ends the headers. Without any answer this is empty,
  // and so is the returned list.
  const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
  QStringList lines = QString::fromUtf8(body).split('\n', Qt::SkipEmptyParts);
  // Asking for the log is itself logged, so those lines are taken out and the tests see only the
  // requests of the code they test.
  lines.removeAll(QStringLiteral("/log -"));
  return lines;
}

// Each byte depends only on its position, so Pattern(size, from) equals the tail of Pattern(size),
// as a resumed download needs. size is the end position, not a count: Pattern(10, 4) gives 6
// bytes. i * 7 alone would repeat every 256 bytes; i / 4096 shifts each block, so byte 0 is 0 and
// byte 4096 is 1, and data written at a wrong block offset shows.
QByteArray THostileServer::Pattern(int size, int from) {
  QByteArray bytes;
  for (int i = from; i < size; ++i)
    bytes += char((i * 7 + i / 4096) % 256);
  return bytes;
}

bool TNginx::Start(bool tls) {
  const QString d = m_dir.path();
  m_tls = tls;
  // %1 stays open here and is filled with the port on each attempt, for plain and TLS servers
  // alike.
  QString listen = "listen 127.0.0.1:%1;";
  if (tls) {
    QProcess openssl;
    // The certificate names the IP address in subjectAltName because clients connect by address,
    // not by host name. -nodes leaves the key unencrypted, so nginx can start without asking for a
    // passphrase.
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", d + "/key.pem", "-out", CertFile()});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
      return false;
    listen = "listen 127.0.0.1:%1 ssl; ssl_certificate " + CertFile() + "; ssl_certificate_key " +
             d + "/key.pem;";
  }
  // nginx does not create missing parent folders for its logs and temporary paths, so they have to
  // be there before it starts.
  QDir().mkpath(d + "/root");
  QDir().mkpath(d + "/logs");
  QDir().mkpath(d + "/tmp");
  for (int attempt = 0; attempt < 5; ++attempt) {
    m_port = FreePort();
    // One process (no master/worker split), so its process id is the server.
    QString conf =
        QStringLiteral("%1daemon off;\nmaster_process off;\nworker_processes 1;\n"
                       "pid %2/nginx.pid;\nerror_log %2/logs/error.log;\n"
                       "events { worker_connections 256; }\n"
                       "http {\n"
                       "  log_format plain '$status $request_uri';\n"
                       "  log_format ranged '$status $request_uri $http_range';\n"
                       "  access_log %2/logs/access.log plain;\n"
                       "  client_body_temp_path %2/tmp/body; proxy_temp_path %2/tmp/proxy;\n"
                       "  fastcgi_temp_path %2/tmp/fcgi; uwsgi_temp_path %2/tmp/uwsgi;\n"
                       "  scgi_temp_path %2/tmp/scgi;\n"
                       "  types { text/xml xml; application/zip zip; }\n"
                       "  default_type application/octet-stream;\n"
                       "  sendfile on;\n"
                       "  server { %3 root %2/root;\n"
                       "    location /limited/ { limit_rate_after 64k; limit_rate 1k;\n"
                       "      access_log %2/logs/limited.log ranged; }\n"
                       "  }\n"
                       "}\n")
            .arg(geteuid() == 0 ? "user root;\n" : "", d)
            .arg(listen.arg(m_port));
    // Under /limited/ the configuration sends the first 64 KB at full speed and the rest at 1 KB
    // per second: a file of 100 KB takes about 36 seconds more, long enough to interrupt it
    // halfway.
    if (!testsupport::WriteFile(d + "/nginx.conf", conf.toUtf8()))
      return false;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("nginx", {"-c", d + "/nginx.conf", "-p", d + "/", "-e", d + "/logs/error.log"});
    if (!m_process.waitForStarted(5000))
      return false;
    // A started process does not yet listen, so the port is polled until it answers. The loop also
    // ends early once the process is no longer running, for instance after a configuration error.
    for (int i = 0; i < 100 && m_process.state() == QProcess::Running; ++i) {
      if (PortAnswers(m_port))
        return true;
      QThread::msleep(20);
    }
    m_process.kill(); // the port was taken in between: try another
    // The same QProcess is used for the next attempt, and it refuses to start while the earlier
    // program still runs.
    m_process.waitForFinished(5000);
  }
  return false;
}

// Fills in the size and hash that belong to content. A test can change either one afterwards to
// get a list that does not fit its file.
TListEntry &TListEntry::For(const QByteArray &content) {
  FileSize = QString::number(content.size());
  Sha256 = HexText(QCryptographicHash::hash(content, QCryptographicHash::Sha256));
  return *this;
}

// The file is expected under files/ with the same relative path: "Skins/a.skn" gives FileName
// "a.skn" and FileURL "files/Skins/a.skn". The path is not percent-encoded here.
TListEntry FileEntry(int chkType, int updateType, const QString &dest, const QByteArray &content) {
  TListEntry e;
  e.ChkType = chkType;
  e.UpdateType = updateType;
  e.FileName = QFileInfo(dest).fileName();
  e.DestFile = dest;
  e.FileURL = "files/" + dest;
  e.For(content);
  return e;
}

// The encoding goes into the XML declaration as given, but only GB2312, in upper or lower case,
// changes the bytes; any other name gets UTF-8. GB2312 lists are written as GBK, its superset, and
// come out empty if a character does not fit.
QByteArray BuildList(const QList<TListEntry> &entries, const QString &encoding,
                     const QString &rootAttributes) {
  QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<UpdateFileList%2>\n")
                    .arg(encoding, rootAttributes.isEmpty() ? QString() : " " + rootAttributes);
  // Both arguments are filled in by one arg call, so a percent sign in the text, as in
  // "files/%20a", is not mistaken for a place marker.
  auto element = [](const char *name, const QString &text) {
    return QStringLiteral("    <%1>%2</%1>\n").arg(QLatin1String(name), Escape(text));
  };
  for (const TListEntry &e : entries) {
    xml += "  <File>\n";
    xml += element("ChkType", QString::number(e.ChkType));
    xml += element("UpdateType", QString::number(e.UpdateType));
    xml += element("FileName", e.FileName);
    xml += element("DestFile", e.DestFile);
    xml += element("FileURL", e.FileURL);
    xml += element("DateTime", e.DateTime);
    xml += element("Version", e.Version);
    // An empty size leaves the whole element out, as an empty hash does below, while the other
    // fields are written even when empty. Tests can thus build entries that lack these two.
    if (!e.FileSize.isEmpty())
      xml += element("FileSize", e.FileSize);
    xml += element("CmdLine", e.CmdLine);
    if (!e.Sha256.isEmpty())
      xml += element("SHA256", e.Sha256);
    xml += "  </File>\n";
  }
  xml += "</UpdateFileList>\n";
  if (encoding.compare("GB2312", Qt::CaseInsensitive) == 0)
    return Utf8ToGbk(xml);
  return xml.toUtf8();
}

QString TKeyPair::PublicKeyBase64() const {
  return QString::fromLatin1(PublicKey.toBase64());
}

// An error from GenerateKeyPair turns into an empty key, so the length check covers both a failed
// call and a key of the wrong size.
bool TKeyPair::Make() {
  PrivateKeyFile = Dir.path() + "/list.key";
  PublicKey = GenerateKeyPair(PrivateKeyFile).ValueOr({});
  return PublicKey.size() == 32;
}

// Failure gives an empty signature and no message, for example when Make was not called first.
QByteArray TKeyPair::Sign(const QByteArray &message) const {
  return SignEd25519(PrivateKeyFile, message).ValueOr({});
}

// The application lives one level below the temporary folder, which leaves room around it where
// Outside can find stray files.
TAppFolder::TAppFolder() {
  QDir().mkpath(Folder());
}

QString TAppFolder::Folder() const {
  return m_dir.path() + "/app/";
}
QString TAppFolder::Parent() const {
  return m_dir.path() + "/";
}

void TAppFolder::WriteIni(const QString &serverURL, const QString &appMainExe,
                          const QString &updateDB, bool startAfterUpdate, const QString &publicKey,
                          const QString &appVersion) {
  QString ini = QStringLiteral("[App]\r\nAppMainExe=%1\r\nUpdateDB=%2\r\nStartAfterUpdate=%3\r\n"
                               "UrlCount=1\r\nUpdateFileList=UpdateFileList.xml\r\n")
                    .arg(appMainExe, updateDB, startAfterUpdate ? "1" : "0");
  // Has to be added before the [Version] header, or the key would land in that section. An empty
  // publicKey leaves the line out altogether.
  if (!publicKey.isEmpty())
    ini += "PublicKey=" + publicKey + "\r\n";
  ini += "[Version]\r\nApp=" + appVersion + "\r\nDB=1.0\r\n";
  ini += QStringLiteral("[URL1]\r\nName=测试服务器\r\nURL=%1\r\n").arg(serverURL);
  testsupport::WriteFile(Folder() + "App.ini", ini.toUtf8());
}

// Lists whatever lies in the temporary folder beside the application folder, with paths relative
// to Parent; an empty result means that nothing was written outside. Hidden and system entries are
// included so that they count too.
QStringList TAppFolder::Outside() const {
  QStringList found;
  QDirIterator it(Parent(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  const QString app = QDir::cleanPath(Folder());
  while (it.hasNext()) {
    const QString p = QDir::cleanPath(it.next());
    // The slash matters: "app/x" is inside and skipped, while a neighbour such as "app2/x" merely
    // begins with the same letters and is reported.
    if (p != app && !p.startsWith(app + '/'))
      found << p.mid(Parent().size());
  }
  return found;
}

bool MakeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries,
             const QDateTime &mtime) {
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z)
    return false;
  // Entry names go into the archive as given, in list order.
  for (const auto &[name, bytes] : entries) {
    // libzip reads the buffer at zip_close: keep a copy alive until then.
    void *copy = malloc(size_t(qMax<qsizetype>(bytes.size(), 1)));
    // The block comes from malloc because the 1 passed to zip_source_buffer makes libzip release
    // it with free. At least one byte is requested, since malloc(0) may return null.
    memcpy(copy, bytes.constData(), size_t(bytes.size()));
    zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
    const zip_int64_t index =
        src ? zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
    // After a successful add the archive owns the source; after a failed one it still belongs to
    // the caller and has to be freed here. zip_discard then drops the archive without writing it.
    if (index < 0) {
      if (src)
        zip_source_free(src);
      zip_discard(z);
      return false;
    }
    if (mtime.isValid())
      zip_file_set_mtime(z, zip_uint64_t(index), time_t(mtime.toSecsSinceEpoch()), 0);
  }
  // libzip writes the file only now, so a full disk or an unwritable folder shows up here and not
  // earlier.
  return zip_close(z) == 0;
}

QString ComServerLibrary() {
  return QStringLiteral(UPDEXA_COMSERVER);
}

QString RecorderProgram() {
  return QStringLiteral(UPDEXA_RECORDER);
}

bool InstallRecorder(const QString &path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QFile::copy does not overwrite, so an older file at this path has to go first.
  QFile::remove(path);
  if (!QFile::copy(RecorderProgram(), path))
    return false;
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
}

QStringList RecordedRuns(const QString &path) {
  return QString::fromUtf8(testsupport::ReadFile(path + ".args")).split('\n', Qt::SkipEmptyParts);
}

} // namespace updexatest
