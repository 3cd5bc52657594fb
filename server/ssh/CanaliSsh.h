#pragma once

#include "server/RemoteHost.h"
#include "server/ssh/CanaleShell.h"
#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/OpzioniSsh.h"
#include "server/ssh/SessioneSftp.h"
#include "server/ssh/SftpAnticipato.h"

#include <QByteArray>
#include <QList>
#include <QString>

class RichiesteAccesso;

// One server's connection with the channels over it: the persistent shell, SFTP for single
// files and the SFTP channel that asks for documents ahead; and which way a file comes over
// them. The channels open on first use, and go before the connection.
class CanaliSsh final {
    Q_DISABLE_COPY_MOVE(CanaliSsh)

public:
    CanaliSsh(const QString& host, const OpzioniSsh& opzioni, RichiesteAccesso* richieste);
    ~CanaliSsh();

    ConnessioneSsh& Connessione() { return connessione_; }
    CanaleShell& Shell() { return shell_; }
    const CanaleShell& Shell() const { return shell_; }
    SessioneSftp& Sftp() { return sftp_; }
    SftpAnticipato& Anticipo() { return anticipo_; }

    // A server so near that SFTP's round trips cost less than a process started there: small
    // files come over SFTP. False for a server without SFTP.
    bool Vicino();

    // One file, after the commands prima (run first, in the same exchange when the file comes
    // through the shell): over SFTP from a near server; otherwise through the shell up to
    // ssh::limiteShell bytes (one round trip) and over SFTP, many reads in flight, when larger;
    // through the shell whatever the size from a server without SFTP. Returns what landed.
    DocumentoCopiato Scarica(const QList<QByteArray>& prima, const QString& percorsoServer,
                             const QString& percorsoLocale, const AvanzamentoFetch& avanzamento);
    // A listing of our own, through the shell in the same exchange as the commands prima that
    // wrote it: up to byteMassimiElenco bytes, within secondiElenco in all.
    DocumentoCopiato ScaricaElenco(const QList<QByteArray>& prima, const QString& percorsoServer,
                                   const QString& percorsoLocale);
    // What follows a fetch through the shell: done, refused, or over to SFTP when the server
    // has it (a file larger than the shell takes; for an unreadable one SFTP tells exactly why).
    DocumentoCopiato ConcludiDallaShell(const CanaleShell::EsitoScarica& esito, bool conSftp,
                                        const QString& percorsoServer,
                                        const QString& percorsoLocale,
                                        const AvanzamentoFetch& avanzamento);

private:
    OpzioniSsh opzioni_;
    // In this order: the channels still talk to the server while they close.
    ConnessioneSsh connessione_;
    CanaleShell shell_;
    SessioneSftp sftp_;
    SftpAnticipato anticipo_;
};
