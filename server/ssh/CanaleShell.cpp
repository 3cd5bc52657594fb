// The persistent shell on the server: how commands are framed and waited for, the keep-alive
// while they run, and small files fetched in the same exchange as the commands before them.
#include "server/ssh/CanaleShell.h"

#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/StrumentiLibssh.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/QuotaShell.h"
#include "server/pc/CrcPosix.h"
#include "server/pc/FileParziale.h"

#include <QRandomGenerator>
#include <limits>
#include <optional>

CanaleShell::CanaleShell(ConnessioneSsh& connessione) : connessione_(connessione) {
    // A per-process token makes the end-of-command marker one that no output can forge.
    segno_ = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
             QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

CanaleShell::~CanaleShell() {
    if (canale_ && !ultimoInSospeso_.isEmpty()) {
        try {
            const SentinellaArmata guardia = connessione_.Sorveglianza({}, std::chrono::seconds(3));
            AttendiMarcatore(ultimoInSospeso_);
        } catch (const ErroreServer&) {
            // the connection is going anyway
        }
    }
    if (canale_) {
        ssh_channel_free(canale_);
    }
}

void CanaleShell::Apri() {
    canale_ = ssh_channel_new(connessione_.Sessione());
    if (!canale_ || ssh_channel_open_session(canale_) != SSH_OK ||
        ssh_channel_request_exec(canale_, "trap '' PIPE; exec /bin/sh -s") != SSH_OK) {
        const QString causa = ssh::TestoErrore(connessione_.Sessione());
        if (canale_) {
            ssh_channel_free(canale_);
            canale_ = nullptr;
        }
        connessione_.Persa(QStringLiteral("impossibile aprire la shell (%1)").arg(causa));
    }
    ++aperture_;
    ricevuti_.clear();
}

QByteArray CanaleShell::NuovoMarcatore(const char* tipo) {
    return QByteArray("__") + tipo + '_' + QByteArray::number(++sequenza_) + '_' + segno_ + "__";
}

QByteArray CanaleShell::ScriptComando(const QByteArray& comando,
                                      const QByteArray& marcatore) const {
    if (comando.contains('\0')) {
        throw ErroreServer(
            QStringLiteral("Comando non valido per il server %1").arg(connessione_.Host()));
    }
    // In a subshell of its own, with no input and no output; the marker ends it with the exit
    // status, and a failure marks the write (k) for the fetch that may follow.
    return "( eval " + QuotaPerShell(comando) +
           " ) </dev/null >/dev/null 2>&1; s=$?; [ $s = 0 ] || k=1; printf '\\n" + marcatore +
           "%d\\n' $s\n";
}

QList<QByteArray> CanaleShell::InviaComandi(const QList<QByteArray>& comandi,
                                            const QByteArray& coda) {
    // k marks a failed command of this write: a fetch that follows it reads nothing.
    QByteArray dati = "k=\n";
    QList<QByteArray> marcatori;
    for (const QByteArray& comando : comandi) {
        marcatori << NuovoMarcatore("END");
        dati += ScriptComando(comando, marcatori.last());
    }
    dati += coda;
    Invia(dati);
    return marcatori;
}

void CanaleShell::Invia(const QByteArray& comandi) {
    QByteArray dati;
    if (!canale_) {
        Apri();
        // Whether ls gives a file's time in seconds (GNU's does): the copies through the shell
        // then keep it. Nothing to wait for; other servers' copies keep the time of the copy.
        dati = "if ls -ld --time-style=+%s / >/dev/null 2>&1; then lt=--time-style=+%s; else "
               "lt=; fi\n";
    }
    dati += comandi;
    // Everything in one write: the shell runs the commands one after the other.
    if (ssh_channel_write(canale_, dati.constData(), static_cast<uint32_t>(dati.size())) !=
        static_cast<int>(dati.size())) {
        connessione_.Persa(connessione_.Guardia().Scattata()
                               ? QStringLiteral("nessuna risposta")
                               : ssh::TestoErrore(connessione_.Sessione()));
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
            throw ErroreServer(
                QStringLiteral("Il comando \"%1\" sul server %2 non è riuscito "
                               "(codice di uscita %3).")
                    .arg(comando, connessione_.Host(), QString::fromLatin1(esiti[i])));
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
    char buffer[16384];
    const int letti = ssh_channel_read_timeout(canale_, buffer, sizeof buffer, 0, 100);
    if (connessione_.Guardia().Scattata()) {
        connessione_.PersaPerSilenzio();
    }
    if (letti == SSH_ERROR) {
        connessione_.PersaInRete();
    }
    if (letti == 0 && (ssh_channel_is_eof(canale_) || ssh_channel_is_closed(canale_))) {
        connessione_.Persa(QStringLiteral("la shell del server si è chiusa"));
    }
    // Bytes alone are no sign of life: only what the caller is waiting for counts.
    if (letti > 0) {
        ricevuti_.append(buffer, letti);
    }
    // The shell's own complaints go nowhere, but must not fill the channel's window.
    while (ssh_channel_read_nonblocking(canale_, buffer, sizeof buffer, 1) > 0) {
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

CanaleShell::Esito CanaleShell::Scarica(const QList<QByteArray>& comandiPrima,
                                        const QString& percorsoServer,
                                        const QString& percorsoLocale, const Opzioni& opzioni) {
    const Invio invio = InviaScarica(comandiPrima, percorsoServer, opzioni);
    return RiceviScarica(invio, comandiPrima, percorsoServer, percorsoLocale, opzioni);
}

CanaleShell::Invio CanaleShell::InviaScarica(const QList<QByteArray>& comandiPrima,
                                             const QString& percorsoServer,
                                             const Opzioni& opzioni) {
    // The file comes in the same write as the commands before it, between a header and the end
    // marker; the marker's token is secret to this process, so no file can forge it. The
    // header gives the file's mode, size and time before the read; after it, cksum says what the
    // file holds once read, so that a file that changed meanwhile is never taken as complete.
    // Nothing is read after a failed command of the same write (k), nor beyond the limit.
    const QByteArray intestazione = NuovoMarcatore("FILE");
    const QByteArray fine = NuovoMarcatore("END");
    // A listing is a file of our own in our own private folder: it needs no check, and one
    // byte over the limit says it is too large.
    const QByteArray limite = QByteArray::number(opzioni.limite);
    const QByteArray controllo =
        opzioni.verifica
            ? "m=$(ls -ld $lt -- \"$f\"); then set -f; set -- $m; set +f; if [ \"$5\" -le " +
                  limite + " ]; then h=\"0 $1 $5 $6\"; else h=3; fi"
            : QByteArray("true; then h=\"0 - -1\"");
    const QByteArray lettura =
        opzioni.verifica ? "head -c " + limite + " -- \"$f\"; s=$?; c=$(cksum <\"$f\") || c=-"
                         : "head -c " + QByteArray::number(opzioni.limite + 1) + " -- \"$f\"; s=$?";
    const QByteArray script =
        "f=" + QuotaPerShell(CodificaPerServer(percorsoServer)) +
        "; c=-; if [ -n \"$k\" ]; then h=2; elif [ -f \"$f\" ] && [ -r "
        "\"$f\" ] && " +
        controllo +
        "; elif [ -d \"$f\" ]; then h=4; elif [ -e \"$f\" ] && ! [ -f \"$f\" ]; then h=5; "
        "else h=1; fi 2>/dev/null; printf '\\n" +
        intestazione + "%s\\n' \"$h\"; case $h in 0*) " + lettura +
        ";; *) s=0;; esac 2>/dev/null; printf '\\n" + fine + "%d %s\\n' $s \"$c\"\n";
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    Invio invio;
    invio.marcatoriPrima = InviaComandi(comandiPrima, script);
    invio.intestazione = intestazione;
    invio.fine = fine;
    invio.shell = aperture_;
    return invio;
}

CanaleShell::Esito CanaleShell::RiceviScarica(const Invio& invio,
                                              const QList<QByteArray>& comandiPrima,
                                              const QString& percorsoServer,
                                              const QString& percorsoLocale,
                                              const Opzioni& opzioni) {
    const QByteArray& fine = invio.fine;
    const SentinellaArmata guardia = connessione_.Sorveglianza(opzioni.limiteTotale);
    const QList<QByteArray> esitiPrima = AttendiEsiti(invio.marcatoriPrima);
    const QList<QByteArray> testata = AttendiMarcatore(invio.intestazione).split(' ');
    if (testata.value(0) != "0") {
        AttendiMarcatore(fine);
        VerificaEsiti(comandiPrima, esitiPrima);
        const QByteArray h = testata.value(0);
        return h == "3"   ? Esito::TroppoGrande
               : h == "4" ? Esito::Cartella
               : h == "5" ? Esito::NonNormale
                          : Esito::NonLeggibile;
    }
    const std::optional<quint32> modo = ModoDaLs(testata.value(1));
    bool numero = false;
    const qint64 dimensione = testata.value(2).toLongLong(&numero);
    if (opzioni.verifica && (!modo || !numero || dimensione < 0)) {
        connessione_.Persa(QStringLiteral("risposta non valida dalla shell del server"));
    }

    std::optional<FileParziale> locale;
    std::optional<ErroreServer> erroreLocale;
    try {
        locale.emplace(percorsoLocale, percorsoServer);
    } catch (const ErroreServer& errore) {
        erroreLocale = errore;
    }
    // Every byte is read even when it cannot be written, so that the shell's output stays in
    // step with its commands. The bytes that could be the start of the marker wait.
    const QByteArray chiusura = '\n' + fine;
    CrcPosix crc;
    const qint64 massimo = opzioni.verifica ? opzioni.limite : opzioni.limite + 1;
    const auto scrivi = [&](qsizetype quanti) {
        if (locale && !erroreLocale) {
            try {
                locale->Scrivi(crc.Lunghezza(), ricevuti_.constData(), quanti, massimo);
            } catch (const ErroreServer& errore) {
                erroreLocale = errore;
            }
        }
        crc.Aggiungi(ricevuti_.constData(), quanti);
        ricevuti_.remove(0, quanti);
        if (quanti > 0) {
            connessione_.Guardia().Progresso();
        }
    };
    for (;;) {
        const qsizetype dove = ricevuti_.indexOf(chiusura);
        if (dove >= 0) {
            scrivi(dove);
            break;
        }
        if (ricevuti_.size() > chiusura.size()) {
            scrivi(ricevuti_.size() - chiusura.size());
        }
        // Asked at every pass, data or not (a pass waits 100 ms at most), so that a stop is
        // heard also while the server is stalled.
        if (opzioni.avanzamento && !opzioni.avanzamento(crc.Lunghezza(), dimensione)) {
            // The rest of the file is still on its way: this shell cannot be used again.
            Chiudi();
            throw ErroreServer(
                QStringLiteral("Copia di %1 interrotta dall'utente.").arg(percorsoServer),
                ErroreServer::Tipo::Annullato);
        }
        Ricevi();
    }
    const QList<QByteArray> stato = AttendiMarcatore(fine).split(' ');
    if (stato.value(0) != "0") {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("lettura interrotta"));
    }
    if (erroreLocale) {
        throw *erroreLocale;
    }
    if (crc.Lunghezza() > opzioni.limite) {
        return Esito::TroppoGrande; // the temporary file goes
    }
    if (opzioni.verifica) {
        // Without cksum on the server the size taken before the read is all there is.
        const bool conCksum = stato.value(1) != "-";
        const bool uguale = conCksum ? stato.value(1) == QByteArray::number(crc.Valore()) &&
                                           stato.value(2) == QByteArray::number(crc.Lunghezza())
                                     : crc.Lunghezza() == dimensione;
        if (!uguale) {
            throw connessione_.ErroreCambiato(percorsoServer);
        }
    }
    if (modo) {
        locale->PermessiServer(*modo);
    }
    // The time in seconds where ls gives it so (see Invia), else a month's name: not kept.
    bool conTempo = false;
    const qint64 tempo = testata.value(3).toLongLong(&conTempo);
    const QDateTime modifica =
        conTempo ? QDateTime::fromSecsSinceEpoch(tempo, Qt::UTC) : QDateTime();
    locale->ModificaServer(modifica);
    locale->Conferma(crc.Lunghezza());
    connessione_.Copiato(crc.Lunghezza(), modifica, crc.Valore());
    return Esito::Copiato;
}

void CanaleShell::Chiudi() {
    if (canale_) {
        ssh_channel_free(canale_);
        canale_ = nullptr;
    }
    ricevuti_.clear();
    ultimoInSospeso_.clear();
}

std::optional<quint32> CanaleShell::ModoDaLs(const QByteArray& testo) {
    // "-rwxr-sr-t": the type, then three triples; s, S, t and T carry the special bits.
    if (testo.size() < 10) {
        return std::nullopt;
    }
    quint32 modo = 0;
    const char* const atteso = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        const char c = testo[1 + i];
        const bool speciale = (i % 3 == 2) && (c == 's' || c == 'S' || c == 't' || c == 'T');
        if (c == atteso[i] || (speciale && (c == 's' || c == 't'))) {
            modo |= 1U << (8 - i);
        } else if (c != '-' && !speciale) {
            return std::nullopt;
        }
        if (speciale) {
            modo |= i == 2 ? 04000U : i == 5 ? 02000U : 01000U;
        }
    }
    return modo;
}

QByteArray CanaleShell::AvviaCksum(const QString& percorsoServer) {
    QByteArray marcatore = NuovoMarcatore("CKSUM");
    // Only a regular file: cksum would wait for ever on a FIFO.
    Invia("f=" + QuotaPerShell(CodificaPerServer(percorsoServer)) +
          "; c=-; [ -f \"$f\" ] && { c=$(cksum <\"$f\" 2>/dev/null) || c=-; }; printf '\\n" +
          marcatore + "%s\\n' \"$c\"\n");
    return marcatore;
}

namespace {
// "CRC LENGTH" as cksum starts its line; nothing when it is not that.
CanaleShell::Cksum LeggiCrcLunghezza(const QList<QByteArray>& parti) {
    bool crcValido = false;
    bool lunghezzaValida = false;
    const quint32 crc = parti.value(0).toUInt(&crcValido);
    const qint64 lunghezza = parti.value(1).toLongLong(&lunghezzaValida);
    if (!crcValido || !lunghezzaValida || lunghezza < 0) {
        return std::nullopt;
    }
    return std::make_pair(crc, lunghezza);
}
} // namespace

CanaleShell::Cksum CanaleShell::LeggiCksum(const QByteArray& marcatore) {
    // Nothing when there is no cksum there: the size and the time must do.
    return LeggiCrcLunghezza(AttendiMarcatore(marcatore).split(' '));
}

CanaleShell::CksumGruppo CanaleShell::AvviaCksumGruppo(const QStringList& percorsiServer) {
    CksumGruppo gruppo;
    QByteArray argomenti;
    for (const QString& percorso : percorsiServer) {
        QByteArray codificato = CodificaPerServer(percorso);
        if (codificato.contains('\n') || codificato.contains('\0')) {
            codificato.clear();
        } else {
            argomenti += ' ' + QuotaPerShell(codificato);
        }
        gruppo.percorsi << codificato;
    }
    gruppo.inizio = NuovoMarcatore("CKSUMS");
    gruppo.fine = NuovoMarcatore("END");
    // Only regular files: cksum would wait for ever on a FIFO. A file left out or unreadable
    // only misses its line; 127: no cksum on this server.
    Invia("printf '\\n" + gruppo.inizio + "\\n'; set --; for f in" + argomenti +
          "; do [ -f \"$f\" ] && set -- \"$@\" \"$f\"; done; if [ $# -gt 0 ]; then cksum -- "
          "\"$@\" </dev/null 2>/dev/null; fi; printf '\\n" +
          gruppo.fine + "%d\\n' $?\n");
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
    std::vector<Cksum> risultati;
    qsizetype dove = 0;
    for (const QByteArray& percorso : gruppo.percorsi) {
        const qsizetype fineRiga = righe.indexOf('\n', dove);
        const QByteArray riga = righe.mid(dove, fineRiga < 0 ? -1 : fineRiga - dove);
        const QList<QByteArray> parti = riga.split(' ');
        const Cksum letto = LeggiCrcLunghezza(parti);
        // The line is this file's only when the rest of it is exactly its name.
        const qsizetype nome = parti.value(0).size() + parti.value(1).size() + 2;
        if (!percorso.isEmpty() && letto && riga.mid(nome) == percorso) {
            risultati.push_back(letto);
            dove = fineRiga < 0 ? righe.size() : fineRiga + 1;
        } else {
            risultati.emplace_back();
        }
    }
    return risultati;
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
