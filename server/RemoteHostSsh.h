#pragma once

#include "server/RemoteHost.h"

#include <QList>
#include <QString>
#include <map>
#include <memory>

class RichiesteAccesso;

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

    // Within a group the commands wait in a queue and go to the server in one write with the
    // next fetch (a small file, which then comes through the shell) or at the group's end; the
    // commands left at the end are sent without waiting for them: the server runs them before
    // anything that comes later.
    void IniziaGruppo(const QString& host) override;
    void ChiudiGruppo(const QString& host) override;

    // Near servers: the next documents' opens and reads go over SFTP while the current one is
    // written, and one cksum on the server covers many documents. Far ones: the next
    // documents' fetches through the shell go out at once, and come back one after the other.
    void Preannuncia(const QString& host, const QList<DocumentoPreannunciato>& documenti) override;

    // Closes every connection (the next call opens a new one).
    void ChiudiTutto();

    class Connessione;

private:
    template <typename Operazione>
    void ConRiconnessione(const QString& host, Operazione operazione);
    Connessione& Collega(const QString& host, bool& riusata);
    void RunCommands(const QString& host, const QList<QByteArray>& comandi, bool attendi = true);
    // The documents announced for a server and what went ahead for them (DocumentiAnnunciati.cpp).
    struct Annuncio;
    bool ScaricaAnnunciato(const QString& host, const QString& serverPath, const QString& localPath,
                           const AvanzamentoFetch& avanzamento);
    void ScaricaVicino(Connessione& c, Annuncio& a, const AvanzamentoFetch& avanzamento);
    void ScriviInAnticipo(Connessione& c, Annuncio& a);
    void ScaricaLontano(Connessione& c, Annuncio& a, bool conSftp,
                        const AvanzamentoFetch& avanzamento);
    void LasciaAnnuncio(const QString& host);

    OpzioniSsh opzioni_;
    RichiesteAccesso* richieste_;
    std::map<QString, std::unique_ptr<Connessione>> connessioni_;
    // The commands of an open group, waiting for the next exchange with its server.
    std::map<QString, QList<QByteArray>> gruppi_;
    std::map<QString, std::unique_ptr<Annuncio>> annunci_;
};
