// The AVI repair on hostile bytes: it never reads or writes past what it
// was given, and a file it mended is whole, so mending it again keeps
// every byte.
#include "AviRepair.h"
#include "FuzzSupport.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString file = Scratch() + QStringLiteral("in.avi");
  WriteBytes(file, Input(data, size));
  const TResult<TAviRepair> mended = RepairAvi(file);
  if (!mended.Ok())
    return 0;
  FUZZ_CHECK(mended->VideoFrames <= mended->Chunks);
  FUZZ_CHECK(mended->Parts >= 1);
  const QByteArray once = ReadBytes(file);
  const TResult<TAviRepair> again = RepairAvi(file);
  FUZZ_CHECK(again.Ok());
  FUZZ_CHECK(again->DroppedBytes == 0);
  FUZZ_CHECK(again->Chunks == mended->Chunks && again->Parts == mended->Parts);
  FUZZ_CHECK(ReadBytes(file) == once);
  return 0;
}
