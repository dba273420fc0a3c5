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

// The wizard's pages, by their index in the page control.
enum TWizardPage {
  wpServer = 0,   // "选择升级服务器"
  wpProgress = 1, // "升级进度": the file list and the gauges
  wpLog = 2,      // "升级日志"
  wpHelp = 3      // "操作说明"
};

// The forward button's caption for step.
QString StepCaption(TWizardStep step);
// Whether leaving with step still to do asks "尚未更新完毕，要退出吗？" first.
bool StepAsksBeforeClose(TWizardStep step);
