// Files over SFTP one at a time: the file's type before it is opened, its size and time
// through the open handle, many reads in flight, and the same size, time and contents once the
// last byte is in.
#include "server/ssh/SessioneSftp.h"

#include "server/CodificaNomi.h"
#include "server/pc/FileParziale.h"
#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/LetturaSftp.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>
#include <optional>

namespace {
// The server reckons its cksum of the file while the file is opened and read; its answer waits
// in the shell's channel until the last byte is here. Left unread, the next wait skips it.
class CksumInCorso final {
    Q_DISABLE_COPY_MOVE(CksumInCorso)

public:
    CksumInCorso(CanaleShell& shell, const QString& percorsoServer)
        : shell_(shell), marcatore_(shell.AvviaCksum(percorsoServer)) {}
    ~CksumInCorso() {
        if (!letto_) {
            shell_.LasciaInSospeso(marcatore_);
        }
    }
    CanaleShell::Cksum Leggi() {
        letto_ = true;
        return shell_.LeggiCksum(marcatore_);
    }

private:
    CanaleShell& shell_;
    QByteArray marcatore_;
    bool letto_ = false;
};
} // namespace

SessioneSftp::SessioneSftp(ConnessioneSsh& connessione, CanaleShell& shell)
    : connessione_(connessione), shell_(shell), canale_(connessione) {}

SessioneSftp::~SessioneSftp() = default;

bool SessioneSftp::Disponibile() {
    if (!canale_.Aperto() && !assente_) {
        const SentinellaArmata guardia = connessione_.Sorveglianza();
        assente_ = !canale_.Apri();
    }
    return !assente_;
}

qint64 SessioneSftp::AndataRitornoUs() {
    if (andataRitornoUs_ < 0 && Disponibile()) {
        const SentinellaArmata guardia = connessione_.Sorveglianza();
        // A request that the server answers at once tells how far it is; the start of the
        // SFTP session would count the server's process start too. The shortest of three: a
        // busy moment on either side must not make a near server look far.
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer tempo;
            tempo.start();
            Domanda(sftp::Realpath, [](quint32 id) {
                return sftp::RichiestaPercorso(sftp::Realpath, id, QByteArrayLiteral("."));
            });
            const qint64 us = tempo.nsecsElapsed() / 1000;
            andataRitornoUs_ = andataRitornoUs_ < 0 ? us : std::min(andataRitornoUs_, us);
        }
    }
    return andataRitornoUs_;
}

sftp::Risposta SessioneSftp::Domanda(sftp::Tipo tipo,
                                     const std::function<QByteArray(quint32)>& pacchetto) {
    if (!canale_.Aperto() && !canale_.Apri()) {
        // Gone since it was found: the server cannot start SFTP any more.
        connessione_.Persa(QStringLiteral("il server non avvia più SFTP"));
    }
    if (generazione_ != canale_.Generazione()) {
        richieste_.Dimentica();
        generazione_ = canale_.Generazione();
    }
    RichiesteSftp::Richiesta richiesta;
    richiesta.tipo = tipo;
    const quint32 id = richieste_.Nuova(richiesta);
    canale_.Invia(pacchetto(id));
    return Attendi();
}

sftp::Risposta SessioneSftp::Attendi() {
    sftp::Risposta risposta = *canale_.Prossima(true);
    QString motivo;
    if (!richieste_.Prendi(risposta, motivo)) {
        canale_.Rifiuta(motivo);
    }
    return risposta;
}

sftp::Attributi SessioneSftp::Attributi(const sftp::Risposta& risposta,
                                        const QString& percorsoServer) {
    if (risposta.tipo == sftp::Status) {
        throw connessione_.ErroreCopia(percorsoServer,
                                       sftp::CausaStato(risposta.codice, risposta.testo));
    }
    return risposta.attributi;
}

QByteArray SessioneSftp::Apri(const QString& percorsoServer, const QByteArray& percorso) {
    // Its type first: the server's open of a FIFO would wait for a writer.
    const sftp::Attributi tipo = Attributi(
        Domanda(sftp::Stat,
                [&](quint32 id) { return sftp::RichiestaPercorso(sftp::Stat, id, percorso); }),
        percorsoServer);
    if (tipo.permessi && (*tipo.permessi & sftp::maschera) == sftp::cartella) {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("è una cartella"));
    }
    if (tipo.permessi && (*tipo.permessi & sftp::maschera) != sftp::fileNormale) {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("non è un file normale"));
    }
    const sftp::Risposta aperto =
        Domanda(sftp::Open, [&](quint32 id) { return sftp::RichiestaOpen(id, percorso); });
    if (aperto.tipo == sftp::Status) {
        throw connessione_.ErroreCopia(percorsoServer,
                                       sftp::CausaStato(aperto.codice, aperto.testo));
    }
    return aperto.handle;
}

void SessioneSftp::Abbandona() {
    // Replies still on their way would be taken for the next file's own, and a close would
    // wait for them: the channel goes, with the file it held open.
    canale_.Chiudi();
}

DocumentoCopiato SessioneSftp::Scarica(const QString& percorsoServer, const QString& percorsoLocale,
                                       const AvanzamentoFetch& avanzamento,
                                       const std::function<CanaleShell::Cksum()>& cksumNoto) {
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    if (!Disponibile()) {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("il server non offre SFTP"));
    }
    std::optional<CksumInCorso> cksum;
    if (!cksumNoto) {
        cksum.emplace(shell_, percorsoServer);
    }
    const QByteArray handle = Apri(percorsoServer, CodificaPerServer(percorsoServer));
    sftp::Attributi prima;
    std::optional<FileParziale> locale;
    std::optional<LetturaSftp> lettura;
    try {
        // The size and time of the file that was opened, not of whatever has the name now.
        prima = Attributi(
            Domanda(sftp::Fstat,
                    [&](quint32 id) { return sftp::RichiestaHandle(sftp::Fstat, id, handle); }),
            percorsoServer);
        if (!prima.dimensione || *prima.dimensione > quint64{std::numeric_limits<qint64>::max()}) {
            throw connessione_.ErroreCopia(percorsoServer,
                                           QStringLiteral("il server non ne dice la dimensione"));
        }
        locale.emplace(percorsoLocale, percorsoServer);
        lettura.emplace(connessione_, canale_, richieste_, handle,
                        static_cast<qint64>(*prima.dimensione), *locale, percorsoServer);
        lettura->Leggi(avanzamento);
    } catch (const ErroreServer&) {
        Abbandona();
        throw;
    }
    // After the last byte: the same size and time as at the start, asked together with the
    // close; and what cksum read is what came, or the file was changing under the copy.
    RichiesteSftp::Richiesta richiesta;
    richiesta.tipo = sftp::Fstat;
    const quint32 idDopo = richieste_.Nuova(richiesta);
    richiesta.tipo = sftp::Close;
    const quint32 idChiusura = richieste_.Nuova(richiesta);
    canale_.Invia(sftp::RichiestaHandle(sftp::Fstat, idDopo, handle) +
                  sftp::RichiestaHandle(sftp::Close, idChiusura, handle));
    std::optional<sftp::Risposta> rispostaDopo;
    for (int risposte = 0; risposte < 2; ++risposte) {
        sftp::Risposta risposta = Attendi();
        if (risposta.id == idDopo) {
            rispostaDopo = std::move(risposta);
        }
    }
    const sftp::Attributi dopo = Attributi(*rispostaDopo, percorsoServer);
    const qint64 dimensione = static_cast<qint64>(*prima.dimensione);
    const CanaleShell::Cksum cksumServer = cksumNoto ? cksumNoto() : cksum->Leggi();
    const bool uguale = dopo.dimensione == prima.dimensione && dopo.modifica == prima.modifica &&
                        (!cksumServer || (cksumServer->second == dimensione &&
                                          cksumServer->first == lettura->Crc()));
    if (!uguale) {
        throw connessione_.ErroreCambiato(percorsoServer);
    }
    if (prima.permessi) {
        locale->PermessiServer(*prima.permessi);
    }
    const QDateTime modifica =
        prima.modifica ? QDateTime::fromSecsSinceEpoch(*prima.modifica, Qt::UTC) : QDateTime();
    locale->ModificaServer(modifica);
    locale->Conferma(dimensione);
    if (avanzamento) {
        avanzamento(dimensione, dimensione);
    }
    return {connessione_.IndirizzoRaggiunto(), dimensione, modifica, lettura->Crc()};
}
