#include "TWizardStep.h"

QString StepCaption(TWizardStep step) {
  switch (step) {
  case TWizardStep::wsNext:
    return QStringLiteral("下一步");
  case TWizardStep::wsDownload:
    return QStringLiteral("下载更新");
  case TWizardStep::wsInstall:
    return QStringLiteral("完成更新");
  case TWizardStep::wsRecheck:
    return QStringLiteral("返回更新");
  case TWizardStep::wsExit:
    return QStringLiteral("退出");
  }
  return {};
}

bool StepAsksBeforeClose(TWizardStep step) {
  return step == TWizardStep::wsDownload || step == TWizardStep::wsInstall;
}
