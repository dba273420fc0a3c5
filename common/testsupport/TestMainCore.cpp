// GoogleTest main with one long-lived QCoreApplication, so tests may use
// Qt's event loop, timers and processes.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return testsupport::FinishTests(RUN_ALL_TESTS());
}
