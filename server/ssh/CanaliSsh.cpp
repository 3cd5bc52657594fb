// One server's connection with its channels, and which way each file comes over them.
#include "server/ssh/CanaliSsh.h"

#include <QFileInfo>
#include <limits>
#include <utility>

// Members are built in declaration order, so connessione_ exists before shell_, sftp_ and
// anticipo_ take a reference to it, and sftp_ gets the shell that was built just before it.
CanaliSsh::CanaliSsh(const QString& host, const OpzioniSsh& opzioni, RichiesteAccesso* richieste)
    : opzioni_(opzioni), connessione_(host, opzioni, richieste), shell_(connessione_),
      sftp_(connessione_, shell_), anticipo_(connessione_) {}

CanaliSsh::~CanaliSsh() = default;

bool CanaliSsh::Vicino() {
    // Near only when SFTP is available and its reported round trip is under the threshold: with a
    // threshold of 5000 µs, a round trip of 3000 µs counts as near.
    return sftp_.Disponibile() && sftp_.AndataRitornoUs() < opzioni_.microsecondiServerVicino;
}

DocumentoCopiato CanaliSsh::Scarica(const QList<QByteArray>& prima, const QString& percorsoServer,
                                    const QString& percorsoLocale,
                                    const AvanzamentoFetch& avanzamento) {
    if (Vicino()) {
        // On a near server the commands are a separate exchange that waits for their status, so a
        // failing command raises before SFTP reads anything.
        shell_.Esegui(prima);
        return sftp_.Scarica(percorsoServer, percorsoLocale, avanzamento);
    }
    const bool conSftp = sftp_.Disponibile();
    CanaleShell::Opzioni documento;
    // With SFTP, the shell takes files up to ssh::limiteShell and ConcludiDallaShell passes larger
    // ones to SFTP. Without it the limit is the largest qint64, so the shell is asked for the file
    // at any size.
    documento.limite = conSftp ? ssh::limiteShell : std::numeric_limits<qint64>::max();
    documento.avanzamento = avanzamento;
    return ConcludiDallaShell(shell_.Scarica(prima, percorsoServer, percorsoLocale, documento),
                              conSftp, percorsoServer, percorsoLocale, avanzamento);
}

DocumentoCopiato CanaliSsh::ScaricaElenco(const QList<QByteArray>& prima,
                                          const QString& percorsoServer,
                                          const QString& percorsoLocale) {
    CanaleShell::Opzioni elenco;
    elenco.limite = opzioni_.byteMassimiElenco;
    elenco.limiteTotale = std::chrono::seconds(opzioni_.secondiElenco);
    elenco.verifica = false;
    CanaleShell::EsitoScarica esito = shell_.Scarica(prima, percorsoServer, percorsoLocale, elenco);
    // Unlike Scarica, nothing here falls back to SFTP: a listing that is unreadable, a folder or
    // not a regular file gets the same "does not exist" error.
    switch (esito.esito) {
    case CanaleShell::Esito::Copiato:
        break;
    case CanaleShell::Esito::TroppoGrande:
        throw connessione_.ErroreCopia(
            percorsoServer,
            QStringLiteral("l'elenco è più grande di %1 byte").arg(opzioni_.byteMassimiElenco));
    case CanaleShell::Esito::NonLeggibile:
    case CanaleShell::Esito::Cartella:
    case CanaleShell::Esito::NonNormale:
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("il file non esiste"));
    }
    return std::move(esito.copiato);
}

DocumentoCopiato CanaliSsh::ConcludiDallaShell(const CanaleShell::EsitoScarica& esito, bool conSftp,
                                               const QString& percorsoServer,
                                               const QString& percorsoLocale,
                                               const AvanzamentoFetch& avanzamento) {
    switch (esito.esito) {
    case CanaleShell::Esito::Copiato:
        // Progress is reported once, at the end, using the local file's size as both done and
        // total: a 4096-byte copy reports (4096, 4096).
        if (avanzamento) {
            const qint64 dimensione = QFileInfo(percorsoLocale).size();
            avanzamento(dimensione, dimensione);
        }
        return esito.copiato;
    case CanaleShell::Esito::Cartella:
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("è una cartella"));
    case CanaleShell::Esito::NonNormale:
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("non è un file normale"));
    case CanaleShell::Esito::TroppoGrande:
    case CanaleShell::Esito::NonLeggibile:
        break;
    }
    // Larger than the shell takes, or unreadable: SFTP takes it, or says exactly why not.
    if (!conSftp) {
        throw connessione_.ErroreCopia(percorsoServer,
                                       QStringLiteral("il file non esiste o non è leggibile"));
    }
    // The commands in prima already ran in the shell exchange, so SFTP only fetches the file and
    // does not repeat them.
    return sftp_.Scarica(percorsoServer, percorsoLocale, avanzamento);
}
