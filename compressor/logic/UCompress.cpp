#include "UCompress.h"

#include "UPublic.h"

#include <QFileInfo>

TCompressArgs ParseCompressArgs(const QStringList &args) {
  TCompressArgs result;
  if (args.size() < 2)
    return result;
  result.HasJob = true;
  result.Source = args[0];
  result.Target = args[1];
  result.AutoExit = TextInList(QStringLiteral("-E"), args);
  result.DeleteSource = TextInList(QStringLiteral("-D"), args);
  return result;
}

QString EncoderPathIn(const QString &appFolder) {
  return appFolder + QStringLiteral("Tools/producer");
}

QStringList EncoderArguments(const QString &source, const QString &target) {
  return {QStringLiteral("-i"), source, QStringLiteral("-o"), target};
}

int ParseProgressLine(const QByteArray &line) {
  const QByteArray text = line.trimmed();
  static const QByteArray key = "PROGRESS ";
  if (!text.startsWith(key))
    return -1;
  bool ok = false;
  const int value = text.mid(key.size()).toInt(&ok);
  return ok && value >= 0 && value <= 100 ? value : -1;
}

bool EncodingSucceeded(bool normalExit, int exitCode, const QString &outputFile) {
  const QFileInfo info(outputFile);
  return normalExit && exitCode == 0 && info.isFile() && info.size() > 0;
}

QString CompressingText(int percent) {
  const QString base = QStringLiteral("正在压缩。。。");
  return percent < 0 ? base : base + QString::number(percent) + QLatin1Char('%');
}
