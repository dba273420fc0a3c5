// The encoder adapter's index writer on hostile RealMedia files: a file it
// does not rewrite stays byte for byte, writes never fail on a sound disk,
// and an indexed file is left alone the second time.
#include "FuzzSupport.h"
#include "URmIndex.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString file = Scratch() + QStringLiteral("in.rm");
  const QByteArray bytes = Input(data, size);
  WriteBytes(file, bytes);
  const std::string path = file.toStdString();
  std::string message;
  rmindex::ScanIndex(path, message);
  const rmindex::TIndexResult r = rmindex::AddIndex(path, message);
  FUZZ_CHECK(r != rmindex::TIndexResult::Failed);
  if (r == rmindex::TIndexResult::Skipped) {
    FUZZ_CHECK(ReadBytes(file) == bytes);
    return 0;
  }
  const QByteArray indexed = ReadBytes(file);
  FUZZ_CHECK(indexed.startsWith(bytes.left(4)));
  FUZZ_CHECK(rmindex::AddIndex(path, message) == rmindex::TIndexResult::Skipped);
  FUZZ_CHECK(ReadBytes(file) == indexed);
  return 0;
}
