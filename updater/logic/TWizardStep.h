// The wizard's next step: what a click on its forward button does, named by
// the button's caption.
#pragma once

#include <QString>

enum class TWizardStep {
  wsNext,     // "下一步": check the chosen server
  wsDownload, // "下载更新"
  wsInstall,  // "完成更新"
  wsRecheck,  // "返回更新": check again
  wsExit      // "退出"
};

// The forward button's caption for step.
QString StepCaption(TWizardStep step);
// Whether leaving with step still to do asks "尚未更新完毕，要退出吗？" first.
bool StepAsksBeforeClose(TWizardStep step);
