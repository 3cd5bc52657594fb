#pragma once

#include "server/ErroreServer.h"
#include "server/RemoteHost.h"
#include "server/ssh/CanaleShell.h"
#include "server/ssh/ConfigurazioneSsh.h"
#include "server/ssh/IndirizzoServer.h"
#include "server/ssh/OpzioniSsh.h"
#include "server/ssh/Sentinella.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <libssh/libssh.h>

class RichiesteAccesso;
class SessioneSftp;
class SftpAnticipato;

// One SSH connection to one server: opened, checked and logged in by the constructor; its
// shell channel and its SFTP channels open on first use. The errors and the watch are shared
// by all of them.
class ConnessioneSsh final {
    Q_DISABLE_COPY_MOVE(ConnessioneSsh)

public:
    ConnessioneSsh(const QString& host, const OpzioniSsh& opzioni, RichiesteAccesso* richieste);
    ~ConnessioneSsh();

    CanaleShell& Shell() { return *shell_; }
    SessioneSftp& Sftp() { return *sftp_; }
    SftpAnticipato& Anticipo() { return *anticipo_; }

    ssh_session Sessione() const { return sessione_; }
    const QString& Host() const { return host_; }
    const IndirizzoServer& Indirizzo() const { return indirizzo_; }
    // Unique to this connection within the process.
    quint64 Numero() const { return numero_; }
    // A server so near that SFTP's round trips cost less than a process started there: small
    // files come over SFTP. False for a server without SFTP.
    bool Vicino();

    // The OpenSSH client folder: config, known_hosts and keys.
    QString CartellaSsh() const;

    // What follows a fetch through the shell: done, refused, or over to SFTP when the server
    // has it (a file larger than the shell takes; for an unreadable one SFTP tells exactly why).
    void ConcludiDallaShell(CanaleShell::Esito esito, bool conSftp, const QString& serverPath,
                            const QString& localPath, const AvanzamentoFetch& avanzamento);

    // The watch over one call: the inactivity limit unless told otherwise, and a limit to the
    // whole call when totale is given.
    SentinellaArmata Sorveglianza(std::chrono::seconds totale = {},
                                  std::chrono::seconds inattivita = {});
    Sentinella& Guardia() { return sentinella_; }

    // A document landed on the PC (a confirmed FileParziale): what the journal of copies needs
    // of it, taken once by the fetch that asked for it.
    void Copiato(qint64 dimensione, const QDateTime& modificaServer, quint32 crc) {
        copiato_ = DocumentoCopiato{indirizzoRaggiunto_, dimensione, modificaServer, crc};
    }
    std::optional<DocumentoCopiato> PrendiCopiato() { return std::exchange(copiato_, {}); }

    [[noreturn]] void Persa(const QString& causa) const;
    [[noreturn]] void PersaInRete() const;
    // The watch ended the call: silence, or a call longer than its whole limit.
    [[noreturn]] void PersaPerSilenzio() const;
    [[noreturn]] void Rifiutato(const QString& causa) const;
    ErroreServer ErroreCopia(const QString& percorsoServer, const QString& causa) const;
    // The file's size, time or contents changed between the start and the end of its copy.
    ErroreServer ErroreCambiato(const QString& percorsoServer) const;

private:
    void Collega();
    // ssh_connect up to the key exchange, within secondiConnessione; the user may end it.
    void AttendiCollegamento();
    // libssh reads the client configuration; StrictHostKeyChecking is read here.
    void LeggiConfigurazione();

    QString host_;
    OpzioniSsh opzioni_;
    RichiesteAccesso* richieste_;
    IndirizzoServer indirizzo_;
    ControlloChiaveServer controlloChiave_ = ControlloChiaveServer::Chiedi;
    ssh_session sessione_ = nullptr;
    std::chrono::seconds totaleArmato_{0};
    Sentinella sentinella_;
    std::unique_ptr<CanaleShell> shell_;
    std::unique_ptr<SessioneSftp> sftp_;
    std::unique_ptr<SftpAnticipato> anticipo_;
    quint64 numero_ = 0;
    // The server's address that the socket reached; empty through a proxy command.
    QString indirizzoRaggiunto_;
    std::optional<DocumentoCopiato> copiato_;
};
