// GoogleTest main for window tests: one QApplication for the whole run, with
// Qt's own dialogs prepared as the programs prepare them.
#include <QApplication>
#include <gtest/gtest.h>

#include "UPublicUi.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  PrepareQtDialogs(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
