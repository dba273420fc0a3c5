// GoogleTest main with one long-lived QCoreApplication, so tests may use
// Qt's event loop, timers and processes.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
