// The pool of connections, one per server; the groups of commands that go in one exchange;
// reopening a dropped connection; and which way each file comes.
#include "server/RemoteHostSsh.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/ConnessioneSsh.h"
#include "server/EsitoAzione.h"

#include <QFileInfo>
#include <limits>
#include <utility>

RemoteHostSsh::RemoteHostSsh(OpzioniSsh opzioni, RichiesteAccesso* richieste)
    : opzioni_(std::move(opzioni)), richieste_(richieste) {
    ssh_init();
}

RemoteHostSsh::~RemoteHostSsh() = default;

void RemoteHostSsh::IniziaGruppo(const QString& host) {
    gruppi_.try_emplace(host);
}

void RemoteHostSsh::ChiudiGruppo(const QString& host) {
    const auto gruppo = gruppi_.find(host);
    if (gruppo == gruppi_.end()) {
        return;
    }
    const QList<QByteArray> comandi = std::move(gruppo->second);
    gruppi_.erase(gruppo);
    if (!comandi.isEmpty()) {
        const Attesa::InCorso attesa;
        Attesa::InCorso::Verifica();
        RunCommands(host, comandi, false);
    }
}

void RemoteHostSsh::ChiudiTutto() {
    connessioni_.clear();
}

RemoteHostSsh::Connessione& RemoteHostSsh::Collega(const QString& host, bool& riusata) {
    auto trovata = connessioni_.find(host);
    riusata = trovata != connessioni_.end();
    if (!riusata) {
        // Within one action a server that could not be reached is not tried again.
        if (const auto fallita = EsitoAzione::ConnessioneFallita(host)) {
            throw *fallita;
        }
        try {
            trovata = connessioni_
                          .emplace(host, std::make_unique<Connessione>(host, opzioni_, richieste_))
                          .first;
        } catch (const ErroreServer& errore) {
            EsitoAzione::SegnaConnessioneFallita(host, errore);
            throw;
        }
    }
    return *trovata->second;
}

void RemoteHostSsh::RunCommand(const QString& host, const QString& commandLine) {
    // Nothing more goes to a server in an action that the user ended.
    const Attesa::InCorso attesa;
    Attesa::InCorso::Verifica();
    const QByteArray comando = CodificaPerServer(commandLine);
    if (const auto gruppo = gruppi_.find(host); gruppo != gruppi_.end()) {
        gruppo->second << comando;
        return;
    }
    RunCommands(host, {comando});
}

void RemoteHostSsh::RunCommands(const QString& host, const QList<QByteArray>& comandi,
                                bool attendi) {
    // Anything else than the announced documents ends the announcement.
    LasciaAnnuncio(host);
    ConRiconnessione(host, [&](Connessione& c) { c.Shell().Esegui(comandi, attendi); });
}

void RemoteHostSsh::FetchFile(const QString& host, const QString& serverPath,
                              const QString& localPath, QString& uscita,
                              const AvanzamentoFetch& avanzamento) {
    uscita.clear();
    const Attesa::InCorso attesa;
    Attesa::InCorso::Verifica();
    const auto gruppo = gruppi_.find(host);
    const bool inGruppo = gruppo != gruppi_.end();
    if (inGruppo) {
        LasciaAnnuncio(host);
    } else if (ScaricaAnnunciato(host, serverPath, localPath, avanzamento)) {
        return;
    }
    const QList<QByteArray> prima =
        inGruppo ? std::exchange(gruppo->second, {}) : QList<QByteArray>();
    // Which way a file comes:
    // - within a group (a listing): through the shell, in the same exchange as the group's
    //   commands, up to byteMassimiElenco bytes and within secondiElenco in all;
    // - a server so near that round trips cost next to nothing (the same machine, a LAN):
    //   SFTP, whose four round trips cost less than the shell's process start on the server;
    // - otherwise through the shell when it is at most ssh::limiteShell bytes (one round trip),
    //   and over SFTP with many reads in flight when larger;
    // - a server without SFTP: through the shell, whatever the size.
    ConRiconnessione(host, [&](Connessione& c) {
        if (inGruppo) {
            CanaleShell::Opzioni elenco;
            elenco.limite = opzioni_.byteMassimiElenco;
            elenco.limiteTotale = std::chrono::seconds(opzioni_.secondiElenco);
            elenco.verifica = false;
            switch (c.Shell().Scarica(prima, serverPath, localPath, elenco)) {
            case CanaleShell::Esito::Copiato:
                return;
            case CanaleShell::Esito::TroppoGrande:
                throw c.ErroreCopia(serverPath, QStringLiteral("l'elenco è più grande di %1 byte")
                                                    .arg(opzioni_.byteMassimiElenco));
            case CanaleShell::Esito::NonLeggibile:
            case CanaleShell::Esito::Cartella:
            case CanaleShell::Esito::NonNormale:
                throw c.ErroreCopia(serverPath, QStringLiteral("il file non esiste"));
            }
        }
        const bool conSftp = c.Sftp().Disponibile();
        if (conSftp && c.Sftp().AndataRitornoUs() < opzioni_.microsecondiServerVicino) {
            c.Shell().Esegui(prima);
            c.Sftp().Scarica(serverPath, localPath, avanzamento);
            return;
        }
        CanaleShell::Opzioni documento;
        documento.limite = conSftp ? ssh::limiteShell : std::numeric_limits<qint64>::max();
        documento.avanzamento = avanzamento;
        ConcludiDallaShell(c, c.Shell().Scarica(prima, serverPath, localPath, documento), conSftp,
                           serverPath, localPath, avanzamento);
    });
}

void ConcludiDallaShell(RemoteHostSsh::Connessione& c, CanaleShell::Esito esito, bool conSftp,
                        const QString& serverPath, const QString& localPath,
                        const AvanzamentoFetch& avanzamento) {
    switch (esito) {
    case CanaleShell::Esito::Copiato:
        if (avanzamento) {
            const qint64 dimensione = QFileInfo(localPath).size();
            avanzamento(dimensione, dimensione);
        }
        return;
    case CanaleShell::Esito::Cartella:
        throw c.ErroreCopia(serverPath, QStringLiteral("è una cartella"));
    case CanaleShell::Esito::NonNormale:
        throw c.ErroreCopia(serverPath, QStringLiteral("non è un file normale"));
    case CanaleShell::Esito::TroppoGrande:
    case CanaleShell::Esito::NonLeggibile:
        break;
    }
    // Larger than the shell takes, or unreadable: SFTP takes it, or says exactly why not.
    if (!conSftp) {
        throw c.ErroreCopia(serverPath, QStringLiteral("il file non esiste o non è leggibile"));
    }
    c.Sftp().Scarica(serverPath, localPath, avanzamento);
}
