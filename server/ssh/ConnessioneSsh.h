#pragma once

#include "server/ErroreServer.h"
#include "server/ssh/ConfigurazioneSsh.h"
#include "server/ssh/IndirizzoServer.h"
#include "server/ssh/OpzioniSsh.h"
#include "server/ssh/Sentinella.h"
#include "server/ssh/StrumentiLibssh.h"

#include <QString>
#include <chrono>

#include <libssh/libssh.h>

class RichiesteAccesso;

// One SSH connection to one server: the libssh session, opened, checked and logged in by the
// constructor; its limits, its watch, and how its failures read for the user. The channels
// over it (the shell, SFTP) take it by reference and must go before it.
class ConnessioneSsh final {
    Q_DISABLE_COPY_MOVE(ConnessioneSsh)

public:
    ConnessioneSsh(const QString& host, const OpzioniSsh& opzioni, RichiesteAccesso* richieste);
    ~ConnessioneSsh();

    ssh_session Sessione() const { return sessione_.get(); }
    const QString& Host() const { return host_; }
    const IndirizzoServer& Indirizzo() const { return indirizzo_; }
    // The server's address that the socket reached; empty through a proxy command.
    const QString& IndirizzoRaggiunto() const { return indirizzoRaggiunto_; }
    // Unique to this connection within the process.
    quint64 Numero() const { return numero_; }

    // The OpenSSH client folder: config, known_hosts and keys.
    QString CartellaSsh() const;

    // The watch over one call: the inactivity limit unless told otherwise, and a limit to the
    // whole call when totale is given.
    SentinellaArmata Sorveglianza(std::chrono::seconds totale = {},
                                  std::chrono::seconds inattivita = {});
    Sentinella& Guardia() { return sentinella_; }

    [[noreturn]] void Persa(const QString& causa) const;
    [[noreturn]] void PersaInRete() const;
    // The watch ended the call: silence, or a call longer than its whole limit.
    [[noreturn]] void PersaPerSilenzio() const;
    ErroreServer ErroreCopia(const QString& percorsoServer, const QString& causa) const;
    // The file's size, time or contents changed between the start and the end of its copy.
    ErroreServer ErroreCambiato(const QString& percorsoServer) const;

private:
    void Collega();
    // ssh_connect up to the key exchange, within secondiConnessione; the user may end it.
    void AttendiCollegamento();
    // libssh reads the client configuration; StrictHostKeyChecking is read here.
    void LeggiConfigurazione();
    // One option of the session; cosa names it for the user when libssh refuses its value.
    void Imposta(ssh_options_e opzione, const void* valore, const QString& cosa);

    QString host_;
    OpzioniSsh opzioni_;
    IndirizzoServer indirizzo_;
    ControlloChiaveServer controlloChiave_ = ControlloChiaveServer::Chiedi;
    ssh::Sessione sessione_;
    std::chrono::seconds totaleArmato_{0};
    Sentinella sentinella_;
    quint64 numero_ = 0;
    QString indirizzoRaggiunto_;
};
