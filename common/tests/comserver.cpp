// Test libraries for RegisterComServer: the entry's result is set at build time.
#ifdef COMSERVER_RESULT
extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {
  return COMSERVER_RESULT;
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse() {
  return 0;
}
#endif
