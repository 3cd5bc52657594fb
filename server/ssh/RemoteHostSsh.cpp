// The pool of connections, one per server; the groups of commands that go in one exchange;
// reopening a dropped connection; the documents announced; and what each server's last fetch
// landed.
#include "server/ssh/RemoteHostSsh.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/EsitoAzione.h"
#include "server/NomeCasuale.h"
#include "server/pc/FileParziale.h"
#include "server/ssh/CanaliSsh.h"
#include "server/ssh/DocumentiAnnunciati.h"
#include "server/ssh/ScriptShell.h"

#include <utility>

RemoteHostSsh::RemoteHostSsh(OpzioniSsh opzioni, RichiesteAccesso* richieste)
    : opzioni_(std::move(opzioni)), richieste_(richieste) {
    ssh_init();
}

RemoteHostSsh::~RemoteHostSsh() {
    ChiudiTutto();
}

QString RemoteHostSsh::CartellaPrivata(const QString& host) {
    QString& cartella = server_[host].cartellaPrivata;
    if (cartella.isEmpty()) {
        cartella = QStringLiteral("/tmp/.travasatore-") + NomeCasuale();
    }
    return cartella;
}

QString RemoteHostSsh::AltraCartellaPrivata(const QString& host) {
    // The taken name is someone else's: nothing of ours to take away under it.
    server_[host].cartellaPrivata.clear();
    return CartellaPrivata(host);
}

// Runs operazione on the server's connection and returns what it gives; a connection that
// worked before and dropped is opened again, once.
template <typename Operazione>
auto RemoteHostSsh::ConRiconnessione(const QString& host, Operazione operazione) {
    bool riusata = false;
    try {
        return operazione(Collega(host, riusata));
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() != ErroreServer::Tipo::Connessione) {
            throw;
        }
        server_[host].canali.reset();
        if (!riusata) {
            throw;
        }
    }
    try {
        return operazione(Collega(host, riusata));
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() == ErroreServer::Tipo::Connessione) {
            server_[host].canali.reset();
        }
        throw;
    }
}

void RemoteHostSsh::IniziaGruppo(const QString& host) {
    std::optional<QList<QByteArray>>& gruppo = server_[host].gruppo;
    if (!gruppo) {
        gruppo.emplace();
    }
}

void RemoteHostSsh::ChiudiGruppo(const QString& host) {
    const auto server = server_.find(host);
    if (server == server_.end() || !server->second.gruppo) {
        return;
    }
    const QList<QByteArray> comandi = *std::exchange(server->second.gruppo, std::nullopt);
    if (!comandi.isEmpty()) {
        const Attesa::InCorso attesa;
        Attesa::InCorso::Verifica();
        RunCommands(host, comandi, false);
    }
}

void RemoteHostSsh::ChiudiTutto() {
    for (auto& [host, server] : server_) {
        // A later run of the program cannot know the name: nothing to do without a connection.
        if (!server.canali || server.cartellaPrivata.isEmpty()) {
            continue;
        }
        // Only the folder of ours: the connection goes anyway, whatever this says.
        try {
            LasciaAnnuncio(host);
            server.canali->Shell().Esegui(
                {script::RimuoviCartellaPrivata(CodificaPerServer(server.cartellaPrivata))}, false);
        } catch (const ErroreServer&) {
        }
    }
    for (auto& [host, server] : server_) {
        server.canali.reset();
    }
}

quint64 RemoteHostSsh::AtteseShell(const QString& host) const {
    const auto server = server_.find(host);
    if (server == server_.end() || !server->second.canali) {
        return 0;
    }
    return server->second.canali->Shell().Attese();
}

CanaliSsh& RemoteHostSsh::Collega(const QString& host, bool& riusata) {
    std::unique_ptr<CanaliSsh>& canali = server_[host].canali;
    riusata = canali != nullptr;
    if (!riusata) {
        // Within one action a server that could not be reached is not tried again.
        if (const auto fallita = EsitoAzione::ConnessioneFallita(host)) {
            throw *fallita;
        }
        try {
            canali = std::make_unique<CanaliSsh>(host, opzioni_, richieste_);
        } catch (const ErroreServer& errore) {
            EsitoAzione::SegnaConnessioneFallita(host, errore);
            throw;
        }
    }
    return *canali;
}

void RemoteHostSsh::RunCommand(const QString& host, const QString& commandLine) {
    // Nothing more goes to a server in an action that the user ended.
    const Attesa::InCorso attesa;
    Attesa::InCorso::Verifica();
    const QByteArray comando = CodificaPerServer(commandLine);
    if (const auto server = server_.find(host); server != server_.end() && server->second.gruppo) {
        *server->second.gruppo << comando;
        return;
    }
    RunCommands(host, {comando});
}

void RemoteHostSsh::RunCommands(const QString& host, const QList<QByteArray>& comandi,
                                bool attendi) {
    // Anything else than the announced documents ends the announcement.
    LasciaAnnuncio(host);
    ConRiconnessione(host, [&](CanaliSsh& c) { c.Shell().Esegui(comandi, attendi); });
}

void RemoteHostSsh::FetchFile(const QString& host, const QString& serverPath,
                              const QString& localPath, QString& uscita,
                              const AvanzamentoFetch& avanzamento) {
    uscita.clear();
    server_[host].ultimaCopia.reset();
    const Attesa::InCorso attesa;
    Attesa::InCorso::Verifica();
    const bool inGruppo = server_[host].gruppo.has_value();
    if (inGruppo) {
        LasciaAnnuncio(host);
    } else if (auto annunciato = ScaricaAnnunciato(host, serverPath, localPath, avanzamento)) {
        server_[host].ultimaCopia = std::move(annunciato);
        return;
    }
    // Within a group (a listing) the file comes through the shell, in the same exchange as the
    // group's commands; any other way is the channels' choice.
    const QList<QByteArray> prima =
        inGruppo ? std::exchange(*server_[host].gruppo, {}) : QList<QByteArray>();
    DocumentoCopiato copiato = ConRiconnessione(host, [&](CanaliSsh& c) {
        return inGruppo ? c.ScaricaElenco(prima, serverPath, localPath)
                        : c.Scarica(prima, serverPath, localPath, avanzamento);
    });
    server_[host].ultimaCopia = std::move(copiato);
    // The copy's name is on the disk before the call returns.
    FileParziale::ScriviCartelleSulDisco();
}

std::optional<DocumentoCopiato> RemoteHostSsh::UltimaCopia(const QString& host) const {
    const auto server = server_.find(host);
    if (server == server_.end()) {
        return std::nullopt;
    }
    return server->second.ultimaCopia;
}

void RemoteHostSsh::Preannuncia(const QString& host,
                                const QList<DocumentoPreannunciato>& documenti) {
    LasciaAnnuncio(host);
    if (!documenti.isEmpty()) {
        server_[host].annuncio = std::make_unique<DocumentiAnnunciati>(documenti);
    }
}

void RemoteHostSsh::LasciaAnnuncio(const QString& host) {
    const auto server = server_.find(host);
    if (server == server_.end() || !server->second.annuncio) {
        return;
    }
    const std::unique_ptr<DocumentiAnnunciati> annuncio = std::move(server->second.annuncio);
    if (server->second.canali) {
        annuncio->Lascia(*server->second.canali);
    }
    // The documents that took their names so far are on the disk, names included, before
    // anyone hears of the end.
    FileParziale::ScriviCartelleSulDisco();
}

std::optional<DocumentoCopiato>
RemoteHostSsh::ScaricaAnnunciato(const QString& host, const QString& serverPath,
                                 const QString& localPath, const AvanzamentoFetch& avanzamento) {
    const auto server = server_.find(host);
    if (server == server_.end() || !server->second.annuncio) {
        return std::nullopt;
    }
    DocumentiAnnunciati& annuncio = *server->second.annuncio;
    if (!annuncio.EIlProssimo(serverPath, localPath)) {
        LasciaAnnuncio(host);
        return std::nullopt;
    }
    DocumentoCopiato copiato;
    try {
        copiato =
            ConRiconnessione(host, [&](CanaliSsh& c) { return annuncio.Scarica(c, avanzamento); });
    } catch (const ErroreServer&) {
        // The transfer stops at this document: nothing started for the later ones stays.
        LasciaAnnuncio(host);
        throw;
    }
    if (annuncio.Finiti()) {
        server->second.annuncio.reset();
        FileParziale::ScriviCartelleSulDisco();
    }
    return copiato;
}
