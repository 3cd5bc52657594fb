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
