// The flat XML data files of the player (playlists, the file-type list): a
// document element whose children are records of named text fields.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// One QStringList per child element of the document element, holding the
// text of its first child element of each name in fields (empty when
// missing). A declared "GB2312" is read as GBK. No network, no external
// entities, no document type that declares anything; a field longer than
// a file name may be refuses the document. False when it cannot be parsed
// or is refused.
bool ParseXmlRecords(const QByteArray &bytes, const QList<QByteArray> &fields,
                     QList<QStringList> &records);
