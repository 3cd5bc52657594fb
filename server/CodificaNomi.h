#pragma once

#include <QByteArray>
#include <QString>

// Server names are bytes. A listing line is read as UTF-8 where it is valid UTF-8, else as
// Windows-1252 (older servers: Latin-1 with the euro sign and the typographic quotes); a name
// read so is written back to the same bytes when it goes into a server path, so that the very
// file the listing named is reached.
QString DecodificaRigaServer(const QByteArray& riga);
QByteArray CodificaPerServer(const QString& testo);
