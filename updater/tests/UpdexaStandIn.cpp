// A versioned stand-in for the updated program: each start appends
// "ARGS <arg>|<arg>..." to "<its own path>.args", so a test sees that (and
// with what) the wizard started it. Its version note says 9.0.0.1.
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return 1;
  self[n] = 0;
  std::string line = "ARGS";
  for (int i = 1; i < argc; ++i)
    line += std::string(i > 1 ? "|" : " ") + argv[i];
  line += "\n";
  const int fd = open((std::string(self) + ".args").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0)
    return 1;
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return ok ? 0 : 1;
}
