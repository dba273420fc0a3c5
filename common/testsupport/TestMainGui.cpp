// GoogleTest main for window tests: one QApplication for the whole run, with
// the Chinese translations of Qt's standard buttons loaded as the programs do.
#include <QApplication>
#include <gtest/gtest.h>

#include "UPublicUi.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  InstallChineseTranslations(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
