// The flat XML data files of the player (playlists, the file-type list): a
// document element whose children are records of named text fields.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// One QStringList per child element of the document element, holding the
// text of its first child element of each name in fields (empty when
// missing). A declared "GB2312" is read as GBK. No network, no external
// entities. False when the document cannot be parsed.
bool ParseXmlRecords(const QByteArray &bytes, const QList<QByteArray> &fields,
                     QList<QStringList> &records);
