// The text of the wizard's "操作说明" page, line by line.
#pragma once

#include <QStringList>

inline QStringList UpdexaHelpLines() {
  // Lines 6, 7 and 14 continue the line before them, as the text has always read.
  return {
      QStringLiteral("一、请检测并保证以下内容"),
      QStringLiteral("　　a) 您的电脑可以上网，而且网络速度稳定，不易掉线"),
      QStringLiteral("　　b) 您的应用软件是关闭的"),
      QStringLiteral("二、升级操作顺序"),
      QStringLiteral("　　a) 选择升级服务器后，点击『下一步』，系统将与服务器连接，并检测您"),
      QStringLiteral("的系统"),
      QStringLiteral("            是否需要升级"),
      QStringLiteral("　　b) 在确认您的系统需要升级后，系统自动进行升级"),
      QStringLiteral("　　c) 升级会自动完成，您在升级完成后点击『退出』，系统将退出"),
      QStringLiteral("　　d) 如果您需要升级数据库，请点击『升级数据库』。"),
      QStringLiteral("　　e) 如果您想查看升级的情况，可点击『升级日志』"),
      QStringLiteral("三、重点说明"),
      QStringLiteral("　　a) 请确认您的软件有必要进行升级，或我们向您提供了要求升级的服务说"),
      QStringLiteral("明"),
      QStringLiteral("　　b) 您的私人信息将不会被覆盖"),
  };
}
