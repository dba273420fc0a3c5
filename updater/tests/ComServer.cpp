// A loadable library standing in for a COM server: DllRegisterServer records
// the call in "<library path>.registered" and reports success.
#include <cstdio>
#include <dlfcn.h>
#include <string>

extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&DllRegisterServer), &info) && info.dli_fname) {
    if (FILE *f = std::fopen((std::string(info.dli_fname) + ".registered").c_str(), "a")) {
      std::fputs("registered\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
