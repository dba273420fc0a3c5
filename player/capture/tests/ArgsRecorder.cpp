// Stands in for a companion program in tests: writes its arguments, one per
// line, to "<its own path>.args" and ends.
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return 1;
  const std::string path(self, size_t(n));
  const std::string temp = path + ".args.part";
  FILE *f = std::fopen(temp.c_str(), "w");
  if (!f)
    return 1;
  for (int i = 1; i < argc; ++i)
    std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  // Whole or not at all: the test waits for the final name.
  return std::rename(temp.c_str(), (path + ".args").c_str()) == 0 ? 0 : 1;
}
