#pragma once

#include "server/RemoteHost.h"

#include <QString>
#include <map>
#include <memory>

class RichiesteAccesso;

struct OpzioniSsh {
    // The OpenSSH client folder (config, known_hosts, keys); empty: the user's ~/.ssh.
    QString cartellaSsh;
    // Read the client configuration (~/.ssh/config and the system's).
    bool leggiConfigurazione = true;
    // The system-wide known_hosts; empty: libssh's default.
    QString knownHostsGlobale;
    // Offer the keys of a running SSH agent.
    bool usaAgente = true;
    int secondiConnessione = 10;
    // The connection counts as lost when the server has answered nothing for this long.
    int secondiInattivita = 30;
};

// The remote host over SSH: one connection per server for the whole process, opened on first
// use and reused; commands run through one persistent shell channel, files come over SFTP.
class RemoteHostSsh final : public RemoteHost {
    Q_DISABLE_COPY_MOVE(RemoteHostSsh)

public:
    RemoteHostSsh(OpzioniSsh opzioni, RichiesteAccesso* richieste);
    ~RemoteHostSsh() override;

    void RunCommand(const QString& host, const QString& commandLine) override;
    void FetchFile(const QString& host, const QString& serverPath, const QString& localPath,
                   QString& uscita, const AvanzamentoFetch& avanzamento = {}) override;

    // Closes every connection (the next call opens a new one).
    void ChiudiTutto();

    class Connessione;

private:
    template <typename Operazione>
    void ConRiconnessione(const QString& host, Operazione operazione);
    Connessione& Collega(const QString& host, bool& riusata);

    OpzioniSsh opzioni_;
    RichiesteAccesso* richieste_;
    std::map<QString, std::unique_ptr<Connessione>> connessioni_;
};
