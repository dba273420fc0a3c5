// Starting, waiting for and ending processes directly (never through a shell),
// and walking /proc.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>
#include <vector>

class QObject;

namespace plat {

// Starts program with args (argv[0] is program) by posix_spawn; a program
// without "/" is looked up in PATH. Only stdin, stdout and stderr are
// inherited. workDir empty = the caller's. Returns the pid, or -1 with errno
// in *error when given.
pid_t SpawnProcess(const QString &program, const QStringList &args, const QString &workDir = {},
                   int *error = nullptr);
// Waits for a child without time limit; its wait status, or -1.
int WaitProcess(pid_t pid);
// Lets a child run on its own: it is reaped when it ends, so no zombie is
// left behind. No thread waits for it: the application's event loop watches
// the child's pidfd, or, on a kernel without pidfd, looks every
// ChildPollInterval() ms. Callable from any thread; without an application
// object the ended children are reaped at the next call.
void ReapInBackground(pid_t pid);
// As ReapInBackground; ended(wait status, or -1 when it could not be read)
// then runs on the application's thread, unless receiver is gone by then.
void WatchChild(pid_t pid, QObject *receiver, std::function<void(int status)> ended);
// How often children are looked at without pidfd (default 250 ms).
int ChildPollInterval();
void SetChildPollInterval(int ms);
// Whether children are watched through pidfds when the kernel has them (the
// default); off, the poll above is used, as on kernels before 5.3.
void SetChildPidfds(bool use);

// Process ids listed in /proc.
std::vector<pid_t> ListProcesses();
// Real uid of a process; false when it cannot be read.
bool ProcessUid(pid_t pid, uid_t &uid);
// Full path of a process's executable (without a " (deleted)" mark); empty
// when it cannot be read.
QString ProcessExePath(pid_t pid);
// File name of the executable: from ProcessExePath, else /proc/PID/comm.
QString ProcessExeName(pid_t pid);

// Every process (other than this one) for which match(pid) holds is told to
// end (SIGTERM); those still running after graceMs are killed (SIGKILL). Each
// process is pinned by a pidfd before match runs, so a reused pid is never
// hit. Returns how many processes were signalled.
int EndMatchingProcesses(const std::function<bool(pid_t)> &match, int graceMs);

// The running executable's full path.
QString SelfExePath();

} // namespace plat
