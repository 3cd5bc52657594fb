#pragma once

#include "server/RemoteHost.h"
#include "server/ssh/OpzioniSsh.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>

class CanaliSsh;
class DocumentiAnnunciati;
class RichiesteAccesso;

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

    std::optional<DocumentoCopiato> UltimaCopia(const QString& host) const override;

    // /tmp/.travasatore- and 128 random bits, one per server for the whole run.
    QString CartellaPrivata(const QString& host) override;
    QString AltraCartellaPrivata(const QString& host) override;

    // Closes every connection (the next call opens a new one); each takes its private folder
    // away before it goes.
    void ChiudiTutto();
    // How many times the server's shell was waited for on its present connection (0 without
    // one): the round trips that the commands, listings and fetches through the shell cost.
    quint64 AtteseShell(const QString& host) const;

private:
    // What the component keeps of one server for the whole run.
    struct StatoServer {
        // The connection with its channels; none before the first call, after a drop and after
        // ChiudiTutto.
        std::unique_ptr<CanaliSsh> canali;
        // The commands of an open group, waiting for the next exchange with the server.
        std::optional<QList<QByteArray>> gruppo;
        std::unique_ptr<DocumentiAnnunciati> annuncio;
        std::optional<DocumentoCopiato> ultimaCopia;
        // Empty until asked for.
        QString cartellaPrivata;
    };

    template <typename Operazione>
    auto ConRiconnessione(const QString& host, Operazione operazione);
    CanaliSsh& Collega(const QString& host, bool& riusata);
    void RunCommands(const QString& host, const QList<QByteArray>& comandi, bool attendi = true);
    // The next announced document, if this fetch is the one: what landed.
    std::optional<DocumentoCopiato> ScaricaAnnunciato(const QString& host,
                                                      const QString& serverPath,
                                                      const QString& localPath,
                                                      const AvanzamentoFetch& avanzamento);
    void LasciaAnnuncio(const QString& host);

    OpzioniSsh opzioni_;
    RichiesteAccesso* richieste_;
    std::map<QString, StatoServer> server_;
};
