// Stand-in for the updated program and the database updater: records each
// start (its arguments) in "<own path>.args"; with "--stay" it waits until
// ended and records "TERM" when asked to end.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

static std::string g_record;

static void Append(const std::string &line) {
  if (FILE *f = std::fopen(g_record.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

static void OnTerm(int) {
  static const char term[] = "TERM\n";
  int fd = -1;
  if (FILE *f = std::fopen(g_record.c_str(), "a")) {
    fd = fileno(f);
    (void)!write(fd, term, sizeof term - 1);
    std::fclose(f);
  }
  _exit(0);
}

int main(int argc, char **argv) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  g_record = std::string(n > 0 ? self : argv[0]) + ".args";
  std::string line = "ARGS";
  bool stay = false;
  for (int i = 1; i < argc; ++i) {
    line += (i == 1 ? " " : "|") + std::string(argv[i]);
    if (std::strcmp(argv[i], "--stay") == 0)
      stay = true;
  }
  Append(line);
  if (stay) {
    std::signal(SIGTERM, OnTerm);
    for (;;)
      pause();
  }
  return 0;
}
