/*
 * Supplies two separately kept tables of media types: plain extensions with their dot, and
 * captioned wildcard groups turned into name filters for the open dialog. Neither is derived from
 * the other, so a new type must be entered in each place where it should count; .rt, for example,
 * is only in the extension list and .mac only in the filter groups.
 */
#include "MediaTypes.h"

const QStringList &MediaExtensions() {
  // Built once on the first call and then shared, so the returned reference stays valid until the
  // program's static objects are destroyed.
  static const QStringList list = {
      ".avi", ".wmv", ".wmp", ".wm", ".asf", ".wma", ".wav", ".aif", ".aifc", ".aiff", ".mid",
      ".midi", ".rmi", ".rm", ".ram", ".rmvb", ".rpm", ".ra", ".rt", ".rp", ".mpg", ".mpeg", ".mpe",
      ".m1v", ".m2v", ".mpv2", ".mp2v", ".dat", ".mp4", ".m4v", ".m4p", ".m4b", ".ts", ".tp",
      ".mpa", ".mp2", ".m1a", ".m2a", ".m4a", ".aac", ".m2ts", ".vob", ".ifo", ".ac3", ".dts",
      ".mp3", ".cda", ".mov", ".qt", ".mr", ".3gp", ".3gpp", ".3g2", ".3gp2", ".flv", ".swf",
      ".bmp", ".gif", ".jpg", ".jpeg", ".emf", ".wmf", ".ivf", ".au", ".snd", ".ogm", ".ogg",
      ".fli", ".flc", ".flic", ".d2v", ".mkv", ".pmp", ".mka", ".smk", ".bik", ".ratdvd", ".roq",
      ".drc", ".dsv", ".dsm", ".dsa", ".dss", ".mpc", ".csf",
      // Types of today that the media layer plays, after the classic 85.
      ".webm", ".weba", ".ogv", ".oga", ".opus", ".flac", ".ape", ".wv", ".mts", ".m2t"};
  return list;
}

QStringList MediaFileFilter() {
  // QFileDialog wants "caption (pattern pattern ...)"; the groups keep their
  // captions and patterns as listed.
  static const char *const groups[][2] = {
      {"常见媒体格式", "*.avi;*.wmv;*.asf;*.wma;*.wav;*.mid;*.midi;*.rm;*.ram;*.rmvb;*.ra;*.mpg;"
                       "*.mpeg;*.mpe;*.dat;*.mp4;*.m4v;*.m4p;*.ts;*.mpa;*.mp2;*.vob;*.ifo;*.ac3;"
                       "*.dts;*.mp3;*.mov;*.qt;*.bmp;*.gif;*.jpg;*.jpeg;*.webm;*.weba;*.ogv;"
                       "*.oga;*.opus;*.flac;*.ape;*.wv;*.mts;*.m2t"},
      {"Windows Media 视频", "*.avi;*.wmv;*.wmp;*.wm;*.asf"},
      {"Windows Media 音频", "*.wma;*.wav;*.aif;*.aifc;*.aiff;*.mid;*.midi;*.rmi"},
      {"Real 文件", "*.rm;*.ram;*.rmvb;*.rpm;*.ra;*.rp"},
      {"Mpeg 视频",
       "*.mpg;*.mpeg;*.mpe;*.m1v;*.m2v;*.mpv2;*.mp2v;*.dat;*.mp4;*.m4v;*.m4p;*.m4b;*.ts;*.tp"},
      {"Mpeg音频", "*.mpa;*.mp2;*.m1a;*.m2a;*.m4a;*.aac;*.m2ts"},
      {"DVD", "*.vob;*.ifo;*.ac3;*.dts"},
      {"MP3", "*.mp3"},
      {"CD 音轨", "*.cda"},
      {"QuickTime", "*.mov;*.qt;*.mr;*.3gp;*.3gpp;*.3g2;*.3gp2"},
      {"图片 文件", "*.bmp;*.gif;*.jpg;*.jpeg;*.emf;*.wmf"},
      {"其他 媒体文件", "*.ape;*.mac;*.flac;*.ivf;*.au;*.snd;*.ogm;*.ogg;*.fli;*.flc;*.flic;*.d2v;"
                        "*.mkv;*.pmp;*.mka;*.smk;*.bik;*.ratdvd;*.roq;*.drc;*.dsv;*.dsm;*.dsa;"
                        "*.dss;*.mpc;*.webm;*.weba;*.ogv;*.oga;*.opus;*.wv;*.mts;*.m2t"},
      {"所有文件(*.*)", "*"},
  };
  QStringList filters;
  for (const auto &g : groups) {
    QString patterns = QString::fromUtf8(g[1]);
    // The table separates patterns with semicolons, the dialog's form with spaces:
    // "*.vob;*.ifo;*.ac3;*.dts" ends up as "DVD (*.vob *.ifo *.ac3 *.dts)".
    patterns.replace(';', ' ');
    // Passing both texts to one arg call fills the two places in a single pass, so a percent sign
    // in a caption could not be taken for a place marker.
    filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(g[0]), patterns);
  }
  return filters;
}
