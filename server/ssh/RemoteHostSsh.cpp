// The pool of connections, one per server; the groups of commands that go in one exchange;
// reopening a dropped connection; and which way each file comes.
#include "server/ssh/RemoteHostSsh.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/EsitoAzione.h"
#include "server/NomeCasuale.h"
#include "server/QuotaShell.h"
#include "server/pc/FileParziale.h"
#include "server/ssh/CanaleShell.h"
#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/DocumentiAnnunciati.h"
#include "server/ssh/SessioneSftp.h"

#include <QFileInfo>
#include <limits>
#include <utility>

RemoteHostSsh::RemoteHostSsh(OpzioniSsh opzioni, RichiesteAccesso* richieste)
    : opzioni_(std::move(opzioni)), richieste_(richieste) {
    ssh_init();
}

RemoteHostSsh::~RemoteHostSsh() {
    ChiudiTutto();
}

QString RemoteHostSsh::CartellaPrivata(const QString& host) {
    auto trovata = cartellePrivate_.find(host);
    if (trovata == cartellePrivate_.end()) {
        trovata =
            cartellePrivate_.emplace(host, QStringLiteral("/tmp/.travasatore-") + NomeCasuale())
                .first;
    }
    return trovata->second;
}

// Runs operazione on the server's connection; a connection that worked before and dropped is
// opened again, once.
template <typename Operazione>
void RemoteHostSsh::ConRiconnessione(const QString& host, Operazione operazione) {
    bool riusata = false;
    try {
        operazione(Collega(host, riusata));
        return;
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() != ErroreServer::Tipo::Connessione) {
            throw;
        }
        connessioni_.erase(host);
        if (!riusata) {
            throw;
        }
    }
    try {
        operazione(Collega(host, riusata));
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() == ErroreServer::Tipo::Connessione) {
            connessioni_.erase(host);
        }
        throw;
    }
}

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
    for (const auto& [host, cartella] : cartellePrivate_) {
        if (connessioni_.count(host) == 0) {
            continue; // a later run of the program cannot know the name: nothing to do there
        }
        // Only the folder of ours: the connection goes anyway, whatever this says.
        const QString rimozione =
            QStringLiteral("! [ -h %1 ] && [ -d %1 ] && [ -O %1 ] && rm -rf -- %1")
                .arg(QuotaPerShell(cartella));
        try {
            LasciaAnnuncio(host);
            connessioni_.at(host)->Shell().Esegui({CodificaPerServer(rimozione)}, false);
        } catch (const ErroreServer&) {
        }
    }
    connessioni_.clear();
}

ConnessioneSsh& RemoteHostSsh::Collega(const QString& host, bool& riusata) {
    auto trovata = connessioni_.find(host);
    riusata = trovata != connessioni_.end();
    if (!riusata) {
        // Within one action a server that could not be reached is not tried again.
        if (const auto fallita = EsitoAzione::ConnessioneFallita(host)) {
            throw *fallita;
        }
        try {
            trovata =
                connessioni_
                    .emplace(host, std::make_unique<ConnessioneSsh>(host, opzioni_, richieste_))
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
    ConRiconnessione(host, [&](ConnessioneSsh& c) { c.Shell().Esegui(comandi, attendi); });
}

void RemoteHostSsh::FetchFile(const QString& host, const QString& serverPath,
                              const QString& localPath, QString& uscita,
                              const AvanzamentoFetch& avanzamento) {
    uscita.clear();
    ultimeCopie_.erase(host);
    const Attesa::InCorso attesa;
    Attesa::InCorso::Verifica();
    const auto gruppo = gruppi_.find(host);
    const bool inGruppo = gruppo != gruppi_.end();
    if (inGruppo) {
        LasciaAnnuncio(host);
    } else if (ScaricaAnnunciato(host, serverPath, localPath, avanzamento)) {
        RegistraCopia(host);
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
    ConRiconnessione(host, [&](ConnessioneSsh& c) {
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
        if (c.Vicino()) {
            c.Shell().Esegui(prima);
            c.Sftp().Scarica(serverPath, localPath, avanzamento);
            return;
        }
        const bool conSftp = c.Sftp().Disponibile();
        CanaleShell::Opzioni documento;
        documento.limite = conSftp ? ssh::limiteShell : std::numeric_limits<qint64>::max();
        documento.avanzamento = avanzamento;
        c.ConcludiDallaShell(c.Shell().Scarica(prima, serverPath, localPath, documento), conSftp,
                             serverPath, localPath, avanzamento);
    });
    RegistraCopia(host);
    // The copy's name is on the disk before the call returns.
    FileParziale::ScriviCartelleSulDisco();
}

void RemoteHostSsh::RegistraCopia(const QString& host) {
    const auto connessione = connessioni_.find(host);
    if (connessione == connessioni_.end()) {
        return;
    }
    if (auto copiato = connessione->second->PrendiCopiato()) {
        ultimeCopie_[host] = std::move(*copiato);
    }
}

std::optional<DocumentoCopiato> RemoteHostSsh::UltimaCopia(const QString& host) const {
    const auto trovata = ultimeCopie_.find(host);
    if (trovata == ultimeCopie_.end()) {
        return std::nullopt;
    }
    return trovata->second;
}

void RemoteHostSsh::Preannuncia(const QString& host,
                                const QList<DocumentoPreannunciato>& documenti) {
    LasciaAnnuncio(host);
    if (!documenti.isEmpty()) {
        annunci_.emplace(host, std::make_unique<DocumentiAnnunciati>(documenti));
    }
}

void RemoteHostSsh::LasciaAnnuncio(const QString& host) {
    const auto trovato = annunci_.find(host);
    if (trovato == annunci_.end()) {
        return;
    }
    const std::unique_ptr<DocumentiAnnunciati> annuncio = std::move(trovato->second);
    annunci_.erase(trovato);
    if (const auto connessione = connessioni_.find(host); connessione != connessioni_.end()) {
        annuncio->Lascia(*connessione->second);
    }
    // The documents that took their names so far are on the disk, names included, before
    // anyone hears of the end.
    FileParziale::ScriviCartelleSulDisco();
}

bool RemoteHostSsh::ScaricaAnnunciato(const QString& host, const QString& serverPath,
                                      const QString& localPath,
                                      const AvanzamentoFetch& avanzamento) {
    const auto trovato = annunci_.find(host);
    if (trovato == annunci_.end()) {
        return false;
    }
    DocumentiAnnunciati& annuncio = *trovato->second;
    if (!annuncio.EIlProssimo(serverPath, localPath)) {
        LasciaAnnuncio(host);
        return false;
    }
    try {
        ConRiconnessione(host, [&](ConnessioneSsh& c) { annuncio.Scarica(c, avanzamento); });
    } catch (const ErroreServer&) {
        // The transfer stops at this document: nothing started for the later ones stays.
        LasciaAnnuncio(host);
        throw;
    }
    if (annuncio.Finiti()) {
        annunci_.erase(host);
        FileParziale::ScriviCartelleSulDisco();
    }
    return true;
}
