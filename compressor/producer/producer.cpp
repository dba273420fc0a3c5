// The encoder Squeezo runs from its "Tools" folder:
//   producer -i SOURCE -o TARGET
// writes TARGET as a RealMedia file through ffmpeg and prints "PROGRESS n"
// lines (n = 0..100) on standard output. Exit status 0 only when TARGET is
// complete; otherwise no TARGET is left behind and an existing one is kept
// (the encoding goes to a temporary file beside it and is renamed at the end),
// and the status tells the fault (producer::TExitStatus).
#include "UEncodeCommand.h"
#include "URmIndex.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gStopped = 0;

// A stop request (Squeezo closing, or its death through PR_SET_PDEATHSIG) ends
// ffmpeg too; the temporary file is removed on the way out.
void OnStop(int) {
  gStopped = 1;
  if (gChild > 0)
    ::kill(gChild, SIGTERM);
}

void Fail(const std::string &text) {
  std::fprintf(stderr, "producer: %s\n", text.c_str());
}

// Starts program directly (no shell) with standard output and standard error
// on new pipes (read ends in outFd, errFd); standard input is /dev/null.
pid_t Spawn(const char *program, const std::vector<std::string> &args, int &outFd, int &errFd) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return -1;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return -1;
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program));
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child must not outlive us, or it would go on writing a file nobody renames.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
      ::_exit(127);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
      ::_exit(127);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(program, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return -1;
  }
  outFd = out[0];
  errFd = err[0];
  return pid;
}

// Waits for pid; true when it exited with status 0.
bool Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads both pipes line by line until they close, handing each line to
// onOut or onErr.
template <typename FOut, typename FErr>
void ReadLines(int outFd, int errFd, FOut onOut, FErr onErr) {
  struct TPipe {
    int Fd;
    std::string Pending;
  } pipes[2] = {{outFd, {}}, {errFd, {}}};
  auto deliver = [&](int i, const std::string &line) { i == 0 ? onOut(line) : onErr(line); };
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].Fd >= 0) {
        fds[n] = {pipes[i].Fd, POLLIN, 0};
        which[n++] = i;
      }
    }
    if (n == 0)
      break;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      TPipe &p = pipes[which[k]];
      char buf[4096];
      const ssize_t got = ::read(p.Fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0) {
        if (!p.Pending.empty())
          deliver(which[k], p.Pending);
        ::close(p.Fd);
        p.Fd = -1;
        continue;
      }
      p.Pending.append(buf, size_t(got));
      size_t nl;
      while ((nl = p.Pending.find('\n')) != std::string::npos) {
        deliver(which[k], p.Pending.substr(0, nl));
        p.Pending.erase(0, nl + 1);
      }
    }
  }
}

// A new empty file beside target, with the permissions a new file gets here,
// locked (flock) for as long as we write it: a job that finds such a file
// unlocked knows its writer was killed and may remove it. Returns the
// descriptor (kept open until we exit) and fills path, or -1.
int MakeLockedTemporaryBeside(const std::string &target, std::string &path) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary name adds 11 bytes: shorten a long name (at a character
  // boundary) so that it fits wherever the target fits.
  constexpr size_t maxBytes = 255 - 11;
  if (name.size() > maxBytes) {
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.resize(cut);
  }
  const std::string templ = folder + "." + name + ".XXXXXX.rm";
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkostemps(buf.data(), 3, O_CLOEXEC);
    if (fd < 0)
      return -1;
    // A clean-up that took the new file before we locked it removes it.
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::stat(buf.data(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
      path = buf.data();
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

bool SyncFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void SyncFolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Whether the file system that holds path has no block left for us: a write
// that failed there failed for want of space, whatever ffmpeg called it.
bool NoSpaceLeftAt(const std::string &path) {
  struct statvfs vfs {};
  return ::statvfs(path.c_str(), &vfs) == 0 && vfs.f_bavail == 0;
}

void Progress(int percent) {
  std::printf("PROGRESS %d\n", percent);
  std::fflush(stdout);
}

int Encode(const std::string &source, const std::string &target) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail("source is not a readable file: " + source);
    return producer::kFailed;
  }
  std::string temp;
  if (MakeLockedTemporaryBeside(producer::AbsolutePath(target), temp) < 0) {
    const int error = errno;
    Fail("cannot create a file beside " + target + ": " + std::strerror(error));
    return producer::StatusOfErrno(error);
  }
  // Failed steps after this one remove the temporary file; the status says why.
  const auto failed = [&temp](const std::string &text, int status) {
    Fail(text);
    ::unlink(temp.c_str());
    return status;
  };
  // ffmpeg's log is read for the kind of a fault: its system messages in
  // English, whatever the user's language.
  ::setenv("LC_ALL", "C", 1);
  int outFd = -1, errFd = -1;
  const pid_t pid = Spawn("ffmpeg", producer::FfmpegArguments(source, temp), outFd, errFd);
  if (pid < 0)
    return failed("cannot start ffmpeg", producer::kFailed);
  gChild = pid;
  if (gStopped) // a stop that came before gChild was set
    ::kill(pid, SIGTERM);
  int last = 0;
  int64_t durationUs = -1;
  const std::string sourceUrl = "file:" + producer::AbsolutePath(source);
  const std::string tempUrl = "file:" + temp;
  producer::TLogFault fault = producer::TLogFault::None;
  Progress(0);
  ReadLines(
      outFd, errFd,
      [&](const std::string &line) {
        const int pct = producer::ProgressPercent(line, durationUs);
        if (pct > last) {
          last = pct;
          Progress(pct);
        }
      },
      [&](const std::string &line) {
        if (durationUs < 0)
          durationUs = producer::ParseLogDurationUs(line);
        // The first fault found stands, except that running out of space
        // explains every write failure that came before it.
        const producer::TLogFault seen = producer::ClassifyLogLine(line, sourceUrl, tempUrl);
        if (fault == producer::TLogFault::None || seen == producer::TLogFault::DiskFull)
          fault = seen == producer::TLogFault::None ? fault : seen;
        if (producer::IsProblemLogLine(line))
          std::fprintf(stderr, "%s\n", line.c_str());
      });
  const bool encoded = Reap(pid);
  gChild = 0;
  struct stat out {};
  if (gStopped)
    return failed("stopped", producer::kFailed);
  if (fault == producer::TLogFault::DiskFull)
    return failed("no space left for " + target, producer::kDiskFull);
  // ffmpeg 5 ends with status 0 even when writing the output failed.
  if (fault == producer::TLogFault::OutputFailed || !encoded || ::stat(temp.c_str(), &out) != 0 ||
      out.st_size == 0) {
    if (fault == producer::TLogFault::NotMedia)
      return failed("not a video ffmpeg can read: " + source, producer::kNotMedia);
    if (NoSpaceLeftAt(temp))
      return failed("no space left for " + target, producer::kDiskFull);
    return failed("ffmpeg failed on " + source, producer::kFailed);
  }
  std::string message;
  switch (rmindex::AddIndex(temp, message)) {
  case rmindex::TIndexResult::Indexed:
    break;
  case rmindex::TIndexResult::Skipped: // still a valid file, only without an index
    Fail("no seek index written: " + message);
    break;
  case rmindex::TIndexResult::Failed: {
    const int error = errno;
    return failed("writing the seek index failed: " + message, producer::StatusOfErrno(error));
  }
  }
  if (!SyncFile(temp) || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    return failed("cannot put the file in place at " + target + ": " + std::strerror(error),
                  producer::StatusOfErrno(error));
  }
  SyncFolderOf(producer::AbsolutePath(target));
  Progress(100);
  return producer::kEncoded;
}

} // namespace

int main(int argc, char **argv) {
  std::string source, target;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-i" || arg == "-o") && i + 1 < argc)
      (arg == "-i" ? source : target) = argv[++i];
    else {
      source.clear();
      break;
    }
  }
  if (source.empty() || target.empty()) {
    std::fprintf(stderr, "usage: producer -i SOURCE -o TARGET\n");
    return producer::kUsage;
  }
  // Squeezo may be killed without ending us first: then we stop as well.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(sig, &sa, nullptr);
  // A killed Squeezo closes our output pipe; the progress lines then fail
  // instead of ending us before the temporary file is removed.
  ::signal(SIGPIPE, SIG_IGN);
  return Encode(source, target);
}
