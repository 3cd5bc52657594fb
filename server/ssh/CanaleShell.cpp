// The persistent shell on the server: how commands are framed and waited for, the keep-alive
// while they run, and small files fetched in the same exchange as the commands before them.
#include "server/ssh/CanaleShell.h"

#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/RicezioneFile.h"
#include "server/ssh/ScriptShell.h"
#include "server/ssh/StrumentiLibssh.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/NomeCasuale.h"
#include "server/pc/CrcPosix.h"
#include "server/pc/FileParziale.h"

#include <limits>
#include <optional>

// A per-process token makes the end-of-command marker one that no output can forge.
CanaleShell::CanaleShell(ConnessioneSsh& connessione)
    : connessione_(connessione), segno_(NomeCasuale().toLatin1()) {}

CanaleShell::~CanaleShell() {
    if (canale_ && !ultimoInSospeso_.isEmpty()) {
        try {
            const SentinellaArmata guardia = connessione_.Sorveglianza({}, std::chrono::seconds(3));
            AttendiMarcatore(ultimoInSospeso_);
        } catch (const ErroreServer&) {
            // the connection is going anyway
        }
    }
}

void CanaleShell::Apri() {
    canale_.reset(ssh_channel_new(connessione_.Sessione()));
    if (!canale_ || ssh_channel_open_session(canale_.get()) != SSH_OK ||
        ssh_channel_request_exec(canale_.get(), script::AvvioShell().constData()) != SSH_OK) {
        const QString causa = ssh::CausaDiRete(connessione_.Sessione());
        canale_.reset();
        connessione_.Persa(QStringLiteral("impossibile aprire la shell: %1").arg(causa));
    }
    ++aperture_;
    attese_ += 2;
    ricevuti_.clear();
}

QByteArray CanaleShell::NuovoMarcatore(const char* tipo) {
    return script::Marcatore(tipo, ++sequenza_, segno_);
}

QList<QByteArray> CanaleShell::InviaComandi(const QList<QByteArray>& comandi,
                                            const QByteArray& coda) {
    // k marks a failed command of this write: a fetch that follows it reads nothing.
    QByteArray dati = script::InizioScrittura();
    QList<QByteArray> marcatori;
    for (const QByteArray& comando : comandi) {
        marcatori << NuovoMarcatore("END");
        const std::optional<QByteArray> riga = script::Comando(comando, marcatori.last());
        if (!riga) {
            throw ErroreServer(
                QStringLiteral("Comando non valido per il server %1").arg(connessione_.Host()));
        }
        dati += *riga;
    }
    dati += coda;
    Invia(dati);
    return marcatori;
}

void CanaleShell::Invia(const QByteArray& comandi) {
    QByteArray dati;
    if (!canale_) {
        Apri();
        // The copies through the shell keep the server's time where ls gives it.
        dati = script::ProvaOraLs();
    }
    dati += comandi;
    attesaContata_ = false;
    // Everything in one write: the shell runs the commands one after the other.
    if (ssh_channel_write(canale_.get(), dati.constData(), static_cast<uint32_t>(dati.size())) !=
        static_cast<int>(dati.size())) {
        if (!connessione_.Guardia().Scattata()) {
            connessione_.PersaInRete();
        }
        connessione_.Persa(QStringLiteral("nessuna risposta"));
    }
}

void CanaleShell::Esegui(const QList<QByteArray>& comandi, bool attendi) {
    if (comandi.isEmpty()) {
        return;
    }
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    const QList<QByteArray> marcatori = InviaComandi(comandi, {});
    if (!attendi) {
        // The shell runs them before anything sent later; whoever waits next skips their
        // markers.
        ultimoInSospeso_ = marcatori.last();
        return;
    }
    VerificaEsiti(comandi, AttendiEsiti(marcatori));
}

QList<QByteArray> CanaleShell::AttendiEsiti(const QList<QByteArray>& marcatori) {
    QList<QByteArray> esiti;
    for (const QByteArray& marcatore : marcatori) {
        esiti << AttendiMarcatore(marcatore);
    }
    return esiti;
}

void CanaleShell::VerificaEsiti(const QList<QByteArray>& comandi,
                                const QList<QByteArray>& esiti) const {
    for (qsizetype i = 0; i < comandi.size() && i < esiti.size(); ++i) {
        if (esiti[i] != "0") {
            QString comando = QString::fromUtf8(comandi[i]).simplified();
            if (comando.size() > 120) {
                comando = comando.left(117) + QStringLiteral("...");
            }
            bool numero = false;
            const int codice = esiti[i].toInt(&numero);
            throw ErroreServer(
                QStringLiteral("Il comando \"%1\" sul server %2 non è riuscito "
                               "(codice di uscita %3).")
                    .arg(comando, connessione_.Host(), QString::fromLatin1(esiti[i])),
                numero ? codice : -1);
        }
    }
}

void CanaleShell::Ricevi() {
    // The user may end any wait on the shell: its answer is then still on the way, and the
    // shell goes with it.
    if (!Attesa::Continua()) {
        Chiudi();
        throw Attesa::Annullata();
    }
    if (!attesaContata_) {
        attesaContata_ = true;
        ++attese_;
    }
    char buffer[16384];
    const int letti = ssh_channel_read_timeout(canale_.get(), buffer, sizeof buffer, 0, 100);
    if (connessione_.Guardia().Scattata()) {
        connessione_.PersaPerSilenzio();
    }
    if (letti == SSH_ERROR) {
        connessione_.PersaInRete();
    }
    if (letti == 0 && (ssh_channel_is_eof(canale_.get()) || ssh_channel_is_closed(canale_.get()))) {
        connessione_.Persa(QStringLiteral("la shell del server si è chiusa"));
    }
    // Bytes alone are no sign of life: only what the caller is waiting for counts.
    if (letti > 0) {
        ricevuti_.append(buffer, letti);
    }
    // The shell's own complaints go nowhere, but must not fill the channel's window.
    while (ssh_channel_read_nonblocking(canale_.get(), buffer, sizeof buffer, 1) > 0) {
    }
}

QByteArray CanaleShell::AttendiMarcatore(const QByteArray& marcatore) {
    const QByteArray atteso = '\n' + marcatore;
    for (;;) {
        const qsizetype dove = ricevuti_.indexOf(atteso);
        if (dove >= 0) {
            // What follows a marker is a short status line; a longer one is no answer of ours.
            const qsizetype inizio = dove + atteso.size();
            const qsizetype fineRiga = ricevuti_.indexOf('\n', inizio);
            if (fineRiga < 0 && ricevuti_.size() - inizio > lunghezzaMassimaEsito) {
                connessione_.Persa(QStringLiteral("risposta non valida dalla shell del server"));
            }
            if (fineRiga >= 0) {
                QByteArray resto = ricevuti_.mid(inizio, fineRiga - inizio);
                ricevuti_.remove(0, fineRiga + 1);
                // Markers come in the order of sending: what was pending has run.
                ultimoInSospeso_.clear();
                connessione_.Guardia().Progresso();
                return resto;
            }
            // Only the status line's start is kept, so nothing is scanned twice.
            ricevuti_.remove(0, dove);
        } else if (ricevuti_.size() > atteso.size()) {
            // Nothing of ours comes before the marker.
            ricevuti_ = ricevuti_.right(atteso.size());
        }
        Ricevi();
    }
}

CanaleShell::EsitoScarica CanaleShell::Scarica(const QList<QByteArray>& comandiPrima,
                                               const QString& percorsoServer,
                                               const QString& percorsoLocale,
                                               const Opzioni& opzioni) {
    const Invio invio = InviaScarica(comandiPrima, percorsoServer, opzioni);
    return RiceviScarica(invio, comandiPrima, percorsoServer, percorsoLocale, opzioni);
}

CanaleShell::Invio CanaleShell::InviaScarica(const QList<QByteArray>& comandiPrima,
                                             const QString& percorsoServer,
                                             const Opzioni& opzioni) {
    // The file comes in the same write as the commands before it, between a header and the end
    // marker; the marker's token is secret to this process, so no file can forge it.
    Invio invio;
    invio.intestazione = NuovoMarcatore("FILE");
    invio.fine = NuovoMarcatore("END");
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    invio.marcatoriPrima = InviaComandi(
        comandiPrima, script::Scarica(CodificaPerServer(percorsoServer), opzioni.limite,
                                      opzioni.verifica, invio.intestazione, invio.fine));
    invio.shell = aperture_;
    return invio;
}

CanaleShell::EsitoScarica CanaleShell::RiceviScarica(const Invio& invio,
                                                     const QList<QByteArray>& comandiPrima,
                                                     const QString& percorsoServer,
                                                     const QString& percorsoLocale,
                                                     const Opzioni& opzioni) {
    const SentinellaArmata guardia = connessione_.Sorveglianza(opzioni.limiteTotale);
    const QList<QByteArray> esitiPrima = AttendiEsiti(invio.marcatoriPrima);
    const std::optional<script::Testata> testata =
        script::LeggiTestata(AttendiMarcatore(invio.intestazione), opzioni.verifica);
    if (!testata) {
        connessione_.Persa(QStringLiteral("risposta non valida dalla shell del server"));
    }
    if (testata->esito != script::Testata::Esito::Copiato) {
        AttendiMarcatore(invio.fine);
        VerificaEsiti(comandiPrima, esitiPrima);
        switch (testata->esito) {
        case script::Testata::Esito::TroppoGrande:
            return {Esito::TroppoGrande, {}};
        case script::Testata::Esito::Cartella:
            return {Esito::Cartella, {}};
        case script::Testata::Esito::NonNormale:
            return {Esito::NonNormale, {}};
        default:
            return {Esito::NonLeggibile, {}};
        }
    }
    // A checked file brings exactly the size that its header gave; a listing one byte over
    // its limit at most, which tells that it is too large.
    const qint64 massimo = opzioni.verifica ? testata->dimensione : opzioni.limite + 1;
    RicezioneFile ricezione(percorsoServer, percorsoLocale, massimo, !opzioni.verifica,
                            opzioni.maschera);
    RiceviFile(invio.fine, ricezione, percorsoServer, opzioni.avanzamento, testata->dimensione);
    const script::Fine fine = script::LeggiFine(AttendiMarcatore(invio.fine));
    if (!fine.letto) {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("lettura interrotta"));
    }
    ricezione.Verifica();
    const CrcPosix& crc = ricezione.Crc();
    if (crc.Lunghezza() > opzioni.limite) {
        return {Esito::TroppoGrande, {}}; // the temporary file goes
    }
    if (opzioni.verifica) {
        // Without cksum on the server the size taken before the read is all there is.
        const bool uguale = fine.conCksum ? fine.cksum && fine.cksum->first == crc.Valore() &&
                                                fine.cksum->second == crc.Lunghezza()
                                          : crc.Lunghezza() == testata->dimensione;
        if (!uguale) {
            throw connessione_.ErroreCambiato(percorsoServer);
        }
    }
    if (testata->modo) {
        ricezione.File().PermessiServer(*testata->modo);
    }
    const QDateTime modifica = testata->modifica
                                   ? QDateTime::fromSecsSinceEpoch(*testata->modifica, Qt::UTC)
                                   : QDateTime();
    ricezione.File().ModificaServer(modifica);
    ricezione.File().Conferma(crc.Lunghezza());
    return {Esito::Copiato,
            {connessione_.IndirizzoRaggiunto(), crc.Lunghezza(), modifica, crc.Valore()}};
}

void CanaleShell::RiceviFile(const QByteArray& fine, RicezioneFile& ricezione,
                             const QString& percorsoServer, const AvanzamentoFetch& avanzamento,
                             qint64 dimensione) {
    // The bytes that could be the start of the marker wait for the next read.
    const QByteArray chiusura = '\n' + fine;
    for (;;) {
        const qsizetype dove = ricevuti_.indexOf(chiusura);
        const qsizetype quanti =
            dove >= 0 ? dove : std::max<qsizetype>(0, ricevuti_.size() - chiusura.size());
        if (!ricezione.Aggiungi(ricevuti_.constData(), quanti)) {
            // More than the file can hold (a file that grew, or a shell that does not stop):
            // what is still on its way makes this shell useless.
            Chiudi();
            throw connessione_.ErroreCambiato(percorsoServer);
        }
        ricevuti_.remove(0, quanti);
        if (quanti > 0) {
            connessione_.Guardia().Progresso();
        }
        if (dove >= 0) {
            return;
        }
        // Asked at every pass, data or not (a pass waits 100 ms at most), so that a stop is
        // heard also while the server is stalled.
        if (avanzamento && !avanzamento(ricezione.Crc().Lunghezza(), dimensione)) {
            // The rest of the file is still on its way: this shell cannot be used again.
            Chiudi();
            throw ErroreServer(
                QStringLiteral("Copia di %1 interrotta dall'utente.").arg(percorsoServer),
                ErroreServer::Tipo::Annullato);
        }
        Ricevi();
    }
}

void CanaleShell::Chiudi() {
    canale_.reset();
    ricevuti_.clear();
    ultimoInSospeso_.clear();
}

QByteArray CanaleShell::AvviaCksum(const QString& percorsoServer) {
    QByteArray marcatore = NuovoMarcatore("CKSUM");
    Invia(script::Cksum(CodificaPerServer(percorsoServer), marcatore));
    return marcatore;
}

CanaleShell::Cksum CanaleShell::LeggiCksum(const QByteArray& marcatore) {
    // Nothing when there is no cksum there: the size and the time must do.
    return script::LeggiCksum(AttendiMarcatore(marcatore));
}

CanaleShell::CksumGruppo CanaleShell::AvviaCksumGruppo(const QStringList& percorsiServer) {
    CksumGruppo gruppo;
    QList<QByteArray> percorsi;
    for (const QString& percorso : percorsiServer) {
        percorsi << CodificaPerServer(percorso);
    }
    gruppo.inizio = NuovoMarcatore("CKSUMS");
    gruppo.fine = NuovoMarcatore("END");
    Invia(script::CksumGruppo(percorsi, gruppo.inizio, gruppo.fine, gruppo.percorsi));
    gruppo.shell = aperture_;
    return gruppo;
}

std::vector<CanaleShell::Cksum> CanaleShell::LeggiCksumGruppo(const CksumGruppo& gruppo,
                                                              bool& senzaCksum) {
    // One line for each file: CRC, length and the name as it was given.
    qsizetype massimo = 0;
    for (const QByteArray& percorso : gruppo.percorsi) {
        massimo += percorso.size() + 40;
    }
    AttendiMarcatore(gruppo.inizio);
    QByteArray esito;
    const QByteArray righe = LeggiFinoA(gruppo.fine, massimo, esito);
    senzaCksum = esito == "127";
    return script::LeggiCksumGruppo(righe, gruppo.percorsi);
}

QByteArray CanaleShell::LeggiFinoA(const QByteArray& marcatore, qsizetype massimo,
                                   QByteArray& esito) {
    const QByteArray atteso = '\n' + marcatore;
    qsizetype cercato = 0; // where the search starts again: nothing is scanned twice
    for (;;) {
        const qsizetype dove = ricevuti_.indexOf(atteso, cercato);
        if (dove >= 0) {
            QByteArray prima = ricevuti_.left(dove);
            ricevuti_.remove(0, dove);
            esito = AttendiMarcatore(marcatore);
            return prima;
        }
        if (ricevuti_.size() > massimo + atteso.size()) {
            connessione_.Persa(QStringLiteral("risposta non valida dalla shell del server"));
        }
        cercato = std::max<qsizetype>(0, ricevuti_.size() - atteso.size());
        Ricevi();
    }
}
