#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class RemoteHost;

// Has the server list one path into a file, converts it to CR LF line ends, fetches it into
// fileLocale and removes the server copies. With conFile every entry, else only the folders.
// Failing steps are skipped one by one: the caller sees the outcome in fileLocale only
// (missing when the listing failed).
void ElencaCartellaServer(RemoteHost& remoteHost, const QString& host, const QString& cartella,
                          const QString& fileRemoto, const QString& fileLocale, bool conFile);

// The lines of a fetched listing file, without their line ends; nothing when it cannot be opened.
std::optional<QStringList> LeggiFileElenco(const QString& fileLocale);

// The lines of a folder's listing that can be entries of that folder: not empty, not "." or
// "..", no "/" but a folder's closing one (only a name with a line end in it makes such
// lines). Two entries whose names read the same once decoded (one written in Latin-1, one in
// UTF-8) are both left out, since a copy could not tell them apart; their name goes into
// doppioni.
QStringList VociDellaCartella(const QStringList& righe, QStringList* doppioni = nullptr);
