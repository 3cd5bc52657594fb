#pragma once
// The OpenSSH client configuration read by the program itself, for what libssh 0.10 cannot
// tell: StrictHostKeyChecking has no getter there, and its parser ignores accept-new and ask.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One configuration file: its text, and the folder where the relative paths of its Include
// lines start (the ssh folder for the user's file, /etc/ssh for the system's).
struct FileConfigurazioneSsh {
    QByteArray testo;
    QString cartellaInclusi;
};

// The texts of the files that an Include path names (wildcards allowed), in the order they are
// read.
using LeggiInclusiSsh = std::function<QList<QByteArray>(const QString& percorso)>;

// The value that the files, read in order, give to the keyword (any case) for host, by OpenSSH's
// rules: "Host" blocks with patterns, "key value" or "key=value", the first value obtained wins;
// the empty text when none does.
QString ValoreConfigurazioneSsh(const QList<FileConfigurazioneSsh>& file, const QString& host,
                                const QString& parola, const LeggiInclusiSsh& leggiInclusi = {});

// What to do with a server key that known_hosts does not hold. A changed key is always refused.
enum class ControlloChiaveServer {
    Chiedi,       // absent or "ask": the user decides
    Rifiuta,      // "yes": only keys already known
    AccettaNuove, // "accept-new", and "no"/"off": stored without asking
};

// StrictHostKeyChecking's value as OpenSSH reads it; nullopt for a value it does not know.
std::optional<ControlloChiaveServer> ControlloChiaveDaValore(const QString& valore);

// The same, read from the files on disk as libssh reads them: the ssh folder's config, then the
// system's file; Include lines are followed.
QString LeggiConfigurazioneSsh(const QString& cartellaSsh, const QString& fileSistema,
                               const QString& host, const QString& parola);
