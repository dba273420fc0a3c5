// GoogleTest main for window tests: one QApplication for the whole run, with
// Qt's own dialogs prepared as the programs prepare them.
#include <QApplication>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UPublicUi.h"

int main(int argc, char **argv) {
  // Windows fetch their link list at start: unless a test names one, the ad
  // host is a closed port here, never the build's address.
  if (!qEnvironmentVariableIsSet("VIDORA_AD_HOST"))
    qputenv("VIDORA_AD_HOST", "http://127.0.0.1:9/");
  QApplication app(argc, argv);
  PrepareQtDialogs(app);
  ::testing::InitGoogleTest(&argc, argv);
  return testsupport::FinishTests(RUN_ALL_TESTS());
}
