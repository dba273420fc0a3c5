#include "TRenamePlan.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "UFile.h"
#include "UPublic.h"
#include "UReName.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString MoveStateText(TMoveState state) {
  switch (state) {
  case TMoveState::Pending:
    return QStringLiteral("将更名");
  case TMoveState::Done:
    return QStringLiteral("已更名");
  case TMoveState::Unchanged:
    return QStringLiteral("名字未变");
  case TMoveState::BadName:
    return QStringLiteral("拒绝：名字不合法");
  case TMoveState::TooLong:
    return QStringLiteral("拒绝：名字太长");
  case TMoveState::Duplicate:
    return QStringLiteral("拒绝：新名重复");
  case TMoveState::Exists:
    return QStringLiteral("拒绝：已有同名文件");
  case TMoveState::Missing:
    return QStringLiteral("拒绝：源文件不存在");
  case TMoveState::Failed:
    return QStringLiteral("拒绝：系统拒绝更名");
  case TMoveState::Stranded:
    return QStringLiteral("失败：文件留在临时名下");
  }
  return {};
}

// Every entry of the folder, "." and ".." excepted.
static QSet<QString> FolderEntries(const QString &folder) {
  QSet<QString> names;
  std::vector<plat::DirEntry> entries;
  if (!plat::ReadFolder(folder, entries))
    return names;
  names.reserve(qsizetype(entries.size()));
  for (const plat::DirEntry &e : entries)
    names.insert(plat::NameFromBytes(e.name));
  return names;
}

static long NameMaxOf(const QString &folder) {
  const long max = ::pathconf(plat::NameToBytes(folder).constData(), _PC_NAME_MAX);
  return max > 0 ? max : 255;
}

using TNamer = std::function<QString(int index, const std::function<bool(const QString &)> &taken)>;

// Decides every move in list order, simulating the folder as each earlier
// move had happened. A new name still held by the source of a later move is
// accepted for now (the later move frees it); if that later move is refused
// after all, the earlier one is refused too and the list decided again.
static QList<TRenameMove> Decide(const QString &folder, const QStringList &sources, long nameMax,
                                 const TNamer &nameOf) {
  const QSet<QString> present = FolderEntries(folder);
  const int n = int(sources.size());
  QSet<int> blocked;
  QList<TRenameMove> moves;
  for (;;) {
    QHash<QString, int> held; // name -> how many files hold it in the simulation
    held.reserve(present.size() + n);
    for (const QString &name : present)
      held.insert(name, 1);
    QHash<QString, int> laterSource;
    laterSource.reserve(n);
    for (int i = n - 1; i >= 0; --i)
      laterSource.insert(sources[i], i);
    QSet<QString> assigned;
    QList<int> waitsFor(n, -1);
    moves.clear();
    moves.reserve(n);
    const auto taken = [&](const QString &name) { return held.value(name) > 0; };

    for (int i = 0; i < n; ++i) {
      const QString &from = sources[i];
      if (laterSource.value(from, -1) == i)
        laterSource.remove(from);
      TRenameMove m{from, {}, TMoveState::Pending, 0};
      // Each source is moved by its own entry only, so it is still where the
      // listing found it.
      if (!present.contains(from)) {
        m.state = TMoveState::Missing;
        moves.append(m);
        continue;
      }
      m.to = nameOf(i, taken);
      if (!IsAcceptableName(m.to))
        m.state = TMoveState::BadName;
      else if (plat::NameToBytes(m.to).size() > nameMax)
        m.state = TMoveState::TooLong;
      else if (m.to == from)
        m.state = TMoveState::Unchanged;
      else if (blocked.contains(i))
        m.state = TMoveState::Exists;
      else if (taken(m.to)) {
        const int j = laterSource.value(m.to, -1);
        if (j >= 0)
          waitsFor[i] = j;
        else
          m.state = assigned.contains(m.to) ? TMoveState::Duplicate : TMoveState::Exists;
      }
      if (m.state == TMoveState::Pending) {
        --held[from];
        ++held[m.to];
        assigned.insert(m.to);
      }
      moves.append(m);
    }

    bool again = false;
    for (int i = 0; i < n; ++i) {
      const int j = waitsFor[i];
      if (j >= 0 && moves[i].state == TMoveState::Pending &&
          moves[j].state != TMoveState::Pending) {
        blocked.insert(i);
        again = true;
      }
    }
    if (!again)
      return moves;
  }
}

TRenamePlan TRenamePlan::ForRenameAll(const QString &folder, const QStringList &sources,
                                      const QStringList &targets) {
  TRenamePlan plan;
  plan.folder = folder;
  plan.nameMax = NameMaxOf(folder);
  plan.moves = Decide(folder, sources, plan.nameMax,
                      [&](int i, const std::function<bool(const QString &)> &taken) {
                        // The uniqueness test looks at the listed name, before the extension is
                        // added. An empty line is allowed: the name is then only the extension.
                        const QString &target = targets[i];
                        if (!target.isEmpty() && !IsAcceptableName(target))
                          return target;
                        return UniqueNameBy(target, taken) + FileExtOf(sources[i]);
                      });
  return plan;
}

TRenamePlan TRenamePlan::ForKillSuffix(const QString &folder, const QStringList &sources,
                                       const QString &ext) {
  QStringList matching;
  for (const QString &name : sources)
    if (AsciiUpper(FileExtOf(name)) == ext)
      matching.append(name);
  TRenamePlan plan;
  plan.folder = folder;
  plan.nameMax = NameMaxOf(folder);
  plan.moves = Decide(folder, matching, plan.nameMax,
                      [&](int i, const std::function<bool(const QString &)> &) {
                        return matching[i].left(matching[i].size() - ext.size());
                      });
  return plan;
}

TRenamePlan TRenamePlan::ForMoves(const QString &folder,
                                  const QList<std::pair<QString, QString>> &moves) {
  QStringList sources;
  for (const auto &m : moves)
    sources.append(m.first);
  TRenamePlan plan;
  plan.folder = folder;
  plan.nameMax = NameMaxOf(folder);
  plan.moves =
      Decide(folder, sources, plan.nameMax,
             [&](int i, const std::function<bool(const QString &)> &) { return moves[i].second; });
  return plan;
}

int TRenamePlan::Count(TMoveState state) const {
  int count = 0;
  for (const TRenameMove &m : moves)
    count += m.state == state;
  return count;
}

int TRenamePlan::Refused() const {
  return int(moves.size()) - Renamed() - Unchanged();
}

QString TRenamePlan::CountsText(const QString &verb, const TStatus &run) const {
  const QString counts = QStringLiteral("%1 %2 个，未变 %3 个，拒绝 %4 个")
                             .arg(verb)
                             .arg(Renamed())
                             .arg(Unchanged())
                             .arg(Refused());
  return run ? counts : counts + u'（' + run.Error() + u'）';
}

QList<std::pair<QString, QString>> TRenamePlan::Completed() const {
  QList<std::pair<QString, QString>> done;
  for (const TRenameMove &m : moves)
    if (m.state == TMoveState::Done || m.state == TMoveState::Stranded)
      done.append({m.from, m.to});
  return done;
}

namespace {

// Runs the moves of one plan; tracks where each file is, so a failed cycle can
// be put back and a file left on a temporary name is still accounted for.
class TRunner {
public:
  TRunner(TRenamePlan &plan, const TRenameProgress &progress)
      : m_plan(plan), m_progress(progress), m_at(plan.moves.size()), m_handled(plan.moves.size()) {
    for (int i = 0; i < plan.moves.size(); ++i) {
      m_at[i] = plan.moves[i].from;
      if (plan.moves[i].state == TMoveState::Pending)
        m_bySource.insert(plan.moves[i].from, i);
    }
  }

  void Run() {
    for (int i = 0; i < m_plan.moves.size(); ++i)
      if (m_plan.moves[i].state == TMoveState::Pending && !m_handled[i])
        RunComponent(i);
  }

private:
  struct TStep {
    int move;
    QString from, to;
  };

  int Step(int move, const QString &from, const QString &to) {
    const int err = RenameNoReplace(m_plan.folder + from, m_plan.folder + to);
    if (err == 0) {
      m_at[move] = to;
      m_steps.append({move, from, to});
    }
    return err;
  }

  // Follows "my new name is the old name of that move" from start: either a
  // chain ending at a free name, or a cycle back to start (each name is the
  // target of one move at most, so nothing else can happen).
  void RunComponent(int start) {
    QList<int> path;
    bool cycle = false;
    for (int cur = start;;) {
      path.append(cur);
      m_handled[cur] = true;
      const int next = m_bySource.value(m_plan.moves[cur].to, -1);
      if (next < 0 || m_handled[next]) {
        cycle = next == start;
        break;
      }
      cur = next;
    }
    m_steps.clear();
    if (!cycle) {
      // The end of the chain first, so every name is free when it is taken.
      for (qsizetype k = path.size() - 1; k >= 0; --k) {
        const int i = path[k];
        Report(i);
        Finish(i, Step(i, m_plan.moves[i].from, m_plan.moves[i].to));
      }
      return;
    }
    const int first = path.front();
    Report(first);
    const QString temp = TempName();
    int err = temp.isEmpty() ? EEXIST : Step(first, m_plan.moves[first].from, temp);
    for (qsizetype k = path.size() - 1; err == 0 && k >= 1; --k) {
      Report(path[k]);
      err = Step(path[k], m_plan.moves[path[k]].from, m_plan.moves[path[k]].to);
    }
    if (err == 0)
      err = Step(first, temp, m_plan.moves[first].to);
    if (err != 0)
      RollBack();
    for (int i : path)
      Finish(i, err);
  }

  // Undoes this component's steps, last first; a step that cannot be undone
  // leaves its file where it is (the journal then records it).
  void RollBack() {
    for (qsizetype k = m_steps.size() - 1; k >= 0; --k) {
      const TStep &s = m_steps[k];
      if (RenameNoReplace(m_plan.folder + s.to, m_plan.folder + s.from) == 0)
        m_at[s.move] = s.from;
    }
  }

  void Finish(int i, int err) {
    TRenameMove &m = m_plan.moves[i];
    if (m_at[i] == m.to) {
      m.state = TMoveState::Done;
    } else if (m_at[i] == m.from) {
      m.state = TMoveState::Failed;
      m.error = err ? err : EEXIST;
    } else {
      m.state = TMoveState::Stranded;
      m.error = err;
      m.to = m_at[i];
    }
  }

  void Report(int i) {
    if (m_progress)
      m_progress(i, m_plan.moves[i].from);
  }

  QString TempName() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QString name = QStringLiteral(".ReName-%1-%2.tmp")
                               .arg(::getpid())
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
      if (!EntryExists(m_plan.folder + name))
        return name;
    }
    return {};
  }

  TRenamePlan &m_plan;
  const TRenameProgress &m_progress;
  QStringList m_at;
  QList<bool> m_handled;
  QHash<QString, int> m_bySource;
  QList<TStep> m_steps;
};

} // namespace

void TRenamePlan::Run(const TRenameProgress &progress) {
  TRunner(*this, progress).Run();
}

QString FileIdentity(const QString &path) {
  struct stat st {};
  if (::lstat(plat::NameToBytes(path).constData(), &st) != 0)
    return {};
  return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

static QString JournalErrorText(int error) {
  switch (error) {
  case ENOSPC:
  case EDQUOT:
    return QStringLiteral("磁盘空间不足");
  case EACCES:
  case EPERM:
  case EROFS:
    return QStringLiteral("程序目录不可写");
  default:
    return QStringLiteral("系统错误 %1（%2）")
        .arg(error)
        .arg(QString::fromLocal8Bit(strerror(error)));
  }
}

TStatus RunJournaled(TRenamePlan &plan, const QString &journalFile, const QString &kind,
                     const TRenameProgress &progress) {
  if (journalFile.isEmpty() || plan.Count(TMoveState::Pending) == 0) {
    plan.Run(progress);
    return {};
  }
  QByteArray previous;
  const bool hadPrevious = plat::ReadWholeFile(journalFile, previous) == 0;

  // What is about to happen, so a crash in between still leaves a way back:
  // an undo skips the renames that never happened (their new name is missing).
  TRenameJournal intent{kind, plan.folder, {}, {}};
  QHash<QString, QString> fileOf; // old name -> its file's identity
  for (const TRenameMove &m : plan.moves)
    if (m.state == TMoveState::Pending) {
      intent.moves.append({m.from, m.to});
      intent.files.append(FileIdentity(plan.folder + m.from));
      fileOf.insert(m.from, intent.files.last());
    }
  int error = 0;
  if (!intent.Save(journalFile, &error)) {
    // Without it an undo would reverse the command before this one.
    for (TRenameMove &m : plan.moves)
      if (m.state == TMoveState::Pending) {
        m.state = TMoveState::Failed;
        m.error = error;
      }
    return TFailure{QStringLiteral("无法写入撤销记录：%1").arg(JournalErrorText(error))};
  }

  plan.Run(progress);

  TRenameJournal done{kind, plan.folder, plan.Completed(), {}};
  for (const auto &m : done.moves)
    done.files.append(fileOf.value(m.first));
  if (!done.moves.isEmpty())
    done.Save(journalFile);
  else if (hadPrevious)
    WriteFileAtomic(journalFile, previous);
  else
    plat::RemoveFile(journalFile);
  return {};
}

TRenameCheck CheckRenameLists(const QStringList &sources, const QStringList &targets) {
  if (sources.isEmpty())
    return TRenameCheck::EmptySource;
  if (sources.size() != targets.size())
    return TRenameCheck::CountMismatch;
  return TRenameCheck::Ready;
}

QString RenameCheckText(TRenameCheck check) {
  switch (check) {
  case TRenameCheck::Ready:
    break;
  case TRenameCheck::EmptySource:
    return QStringLiteral("源文件列表为空！");
  case TRenameCheck::CountMismatch:
    return QStringLiteral("源文件和新文件数目不同!");
  }
  return {};
}

TStatus RenameAll(const QString &folder, const QStringList &sources, const QStringList &targets,
                  TRenamePlan &plan, const QString &journalFile, const TRenameProgress &progress) {
  if (const TRenameCheck check = CheckRenameLists(sources, targets); check != TRenameCheck::Ready)
    return TFailure{RenameCheckText(check)};
  plan = TRenamePlan::ForRenameAll(folder, sources, targets);
  return RunJournaled(plan, journalFile, QStringLiteral("rename"), progress);
}

namespace {

// A name as JSON: a string when it is UTF-8, else {"bytes": base64} (JSON
// strings cannot carry the bytes).
QJsonValue NameToJson(const QString &name) {
  if (!plat::NameHasRawBytes(name))
    return name;
  return QJsonObject{
      {QStringLiteral("bytes"), QString::fromLatin1(plat::NameToBytes(name).toBase64())}};
}

bool NameFromJson(const QJsonValue &v, QString &name) {
  if (v.isString()) {
    name = v.toString();
    return true;
  }
  const QJsonValue bytes = v.toObject().value(QStringLiteral("bytes"));
  if (!bytes.isString())
    return false;
  name = plat::NameFromBytes(QByteArray::fromBase64(bytes.toString().toLatin1()));
  return true;
}

} // namespace

bool TRenameJournal::Save(const QString &file, int *error) const {
  QJsonArray list;
  for (qsizetype i = 0; i < moves.size(); ++i) {
    QJsonArray move{NameToJson(moves[i].first), NameToJson(moves[i].second)};
    if (i < files.size() && !files[i].isEmpty())
      move.append(files[i]);
    list.append(move);
  }
  const QJsonObject root{{QStringLiteral("kind"), kind},
                         {QStringLiteral("folder"), NameToJson(folder)},
                         {QStringLiteral("moves"), list}};
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
  const int err = plat::WriteFileAtomic(file, bytes.constData(), size_t(bytes.size()));
  if (error)
    *error = err;
  return err == 0;
}

bool TRenameJournal::Load(const QString &file, TRenameJournal &journal) {
  QByteArray bytes;
  if (plat::ReadWholeFile(file, bytes) != 0)
    return false;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  if (!doc.isObject())
    return false;
  const QJsonObject root = doc.object();
  TRenameJournal j;
  j.kind = root.value(QStringLiteral("kind")).toString();
  if (!NameFromJson(root.value(QStringLiteral("folder")), j.folder) || j.folder.isEmpty() ||
      !j.folder.endsWith(u'/'))
    return false;
  const QJsonArray list = root.value(QStringLiteral("moves")).toArray();
  j.moves.reserve(list.size());
  for (const QJsonValue &v : list) {
    const QJsonArray pair = v.toArray();
    QString from, to;
    if (pair.size() < 2 || pair.size() > 3 || !NameFromJson(pair[0], from) ||
        !NameFromJson(pair[1], to))
      return false;
    j.moves.append({from, to});
    j.files.append(pair.size() == 3 ? pair[2].toString() : QString());
  }
  journal = j;
  return true;
}

bool UndoLast(const QString &journalFile, TRenamePlan &plan, const TRenameProgress &progress) {
  TRenameJournal journal;
  if (!TRenameJournal::Load(journalFile, journal) || journal.moves.isEmpty())
    return false;
  QList<std::pair<QString, QString>> back;
  QStringList backFiles;
  // Where each recorded file is now, by identity: a run cut short leaves
  // some moves undone and at most one file under a temporary name.
  QHash<QString, QString> nameOfFile;
  bool scanned = false;
  const auto whereNow = [&](const QString &file) {
    if (!scanned) {
      scanned = true;
      std::vector<plat::DirEntry> entries;
      if (plat::ReadFolder(journal.folder, entries))
        for (const plat::DirEntry &e : entries) {
          const QString name = plat::NameFromBytes(e.name);
          nameOfFile.insert(FileIdentity(journal.folder + name), name);
        }
    }
    return nameOfFile.value(file);
  };
  // Last rename first: later renames may have freed the names of earlier ones.
  for (qsizetype k = journal.moves.size() - 1; k >= 0; --k) {
    const auto &[oldName, newName] = journal.moves[k];
    const QString file = journal.files.value(k);
    QString from = newName;
    if (!file.isEmpty() && FileIdentity(journal.folder + newName) != file) {
      from = FileIdentity(journal.folder + oldName) == file ? QString() : whereNow(file);
      if (from.isEmpty())
        continue; // never renamed, or gone: nothing to put back
    }
    back.append({from, oldName});
    backFiles.append(file);
  }
  plan = TRenamePlan::ForMoves(journal.folder, back);
  plan.Run(progress);

  // Keep what could not be put back (old, new), so the user can try again.
  TRenameJournal rest{journal.kind, journal.folder, {}, {}};
  for (qsizetype k = 0; k < plan.moves.size(); ++k) {
    const TRenameMove &m = plan.moves[k];
    if (m.state == TMoveState::Done || m.state == TMoveState::Unchanged)
      continue;
    // A stranded file is at m.to, a temporary name.
    rest.moves.prepend({back[k].second, m.state == TMoveState::Stranded ? m.to : m.from});
    rest.files.prepend(backFiles[k]);
  }
  if (rest.moves.isEmpty())
    plat::RemoveFile(journalFile);
  else
    rest.Save(journalFile);
  return true;
}
