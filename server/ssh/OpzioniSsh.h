#pragma once

#include <QString>
#include <QtGlobal>

// How the program reaches its servers over SSH.
struct OpzioniSsh {
    // The OpenSSH client folder (config, known_hosts, keys); empty: the user's ~/.ssh.
    QString cartellaSsh;
    // Read the client configuration (~/.ssh/config and the system's).
    bool leggiConfigurazione = true;
    // The system's client configuration, read after the user's; empty: /etc/ssh/ssh_config, the
    // file that libssh reads.
    QString configurazioneSistema;
    // The system-wide known_hosts; empty: libssh's default.
    QString knownHostsGlobale;
    // Offer the keys of a running SSH agent.
    bool usaAgente = true;
    int secondiConnessione = 10;
    // The connection counts as lost when the server has sent nothing useful for this long.
    int secondiInattivita = 30;
    // The longest a whole listing may take, however busy the server seems, and its largest
    // file: a listing is a few names a folder, anything larger is not one of ours.
    int secondiElenco = 60;
    qint64 byteMassimiElenco = qint64{64} * 1024 * 1024;
    // Below this round trip small files come over SFTP (four round trips), above it through the
    // shell (one round trip, but the server starts a process of about a millisecond).
    qint64 microsecondiServerVicino = 400;
};

namespace ssh {
// Files up to this size come through the shell in one round trip, unless the server is so near
// that SFTP's round trips cost less than starting a process there.
constexpr qint64 limiteShell = qint64{1024} * 1024;
} // namespace ssh
