#pragma once

#include <QString>

// Server folder names yymmdd/hhmmss and the dates dd/mm/yy and times hh:mm:ss shown for them.
// No check is made on the text: missing positions give empty pieces.
QString DataDaCartella(const QString& cartella);
QString CartellaDaData(const QString& data);
QString OraDaCartella(const QString& cartella);
QString CartellaDaOra(const QString& ora);
