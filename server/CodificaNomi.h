#pragma once

#include <QByteArray>
#include <QString>

// Server names are bytes. A listing line is read as UTF-8 where it is valid UTF-8, else as
// Latin-1 (older servers); a name read as Latin-1 is written back as Latin-1 when it goes into a
// server path, so that the very file the listing named is reached.
QString DecodificaRigaServer(const QByteArray& riga);
QByteArray CodificaPerServer(const QString& testo);
