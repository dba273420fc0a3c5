// A shared library with the self-registration entry point: registering it
// writes "<its path>.registered", so a test sees that the wizard registered it.
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&DllRegisterServer), &info) || !info.dli_fname)
    return 1;
  const int fd = open((std::string(info.dli_fname) + ".registered").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return 1;
  close(fd);
  return 0;
}
