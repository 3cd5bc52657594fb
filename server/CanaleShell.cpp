// The persistent shell on the server: how commands are framed and waited for, the keep-alive
// while they run, and small files fetched in the same exchange as the commands before them.
#include "server/ConnessioneSsh.h"

#include "server/CodificaNomi.h"
#include "server/FileParziale.h"
#include "server/QuotaShell.h"

#include <QRandomGenerator>
#include <limits>
#include <optional>

CanaleShell::CanaleShell(RemoteHostSsh::Connessione& connessione) : connessione_(connessione) {
    // A per-process token makes the end-of-command marker one that no output can forge.
    segno_ = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
             QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

CanaleShell::~CanaleShell() {
    if (canale_ && !ultimoInSospeso_.isEmpty()) {
        try {
            const SentinellaArmata guardia = connessione_.Sorveglianza(std::chrono::seconds(3));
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
    // In a subshell of its own, with no input and no output; the marker ends it.
    return "( eval " + QuotaPerShell(comando) + " ) </dev/null >/dev/null 2>&1; printf '\\n" +
           marcatore + "%d\\n' $?\n";
}

QList<QByteArray> CanaleShell::InviaComandi(const QList<QByteArray>& comandi,
                                            const QByteArray& coda, bool battito) {
    QByteArray dati;
    QList<QByteArray> marcatori;
    // While the commands run a dot every 5 s keeps the line alive: a slow command is no silent
    // server. It stops before anything else is written.
    battito = battito && !comandi.isEmpty();
    if (battito) {
        dati += "( while sleep 5 </dev/null >/dev/null 2>&1; do printf .; done ) 2>/dev/null & "
                "h=$!\n";
    }
    for (const QByteArray& comando : comandi) {
        marcatori << NuovoMarcatore("END");
        dati += ScriptComando(comando, marcatori.last());
    }
    if (battito) {
        dati += "kill $h 2>/dev/null; wait $h 2>/dev/null\n";
    }
    dati += coda;
    if (!canale_) {
        Apri();
    }
    // Everything in one write: the shell runs the commands one after the other.
    if (ssh_channel_write(canale_, dati.constData(), static_cast<uint32_t>(dati.size())) !=
        static_cast<int>(dati.size())) {
        connessione_.Persa(connessione_.Guardia().Scattata()
                               ? QStringLiteral("nessuna risposta")
                               : ssh::TestoErrore(connessione_.Sessione()));
    }
    return marcatori;
}

void CanaleShell::Esegui(const QList<QByteArray>& comandi, bool attendi) {
    if (comandi.isEmpty()) {
        return;
    }
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    // Commands that nobody waits for (a listing's removals) need no keep-alive.
    const QList<QByteArray> marcatori = InviaComandi(comandi, {}, attendi);
    if (!attendi) {
        // The shell runs them before anything sent later; whoever waits next skips their
        // markers.
        ultimoInSospeso_ = marcatori.last();
        return;
    }
    for (const QByteArray& marcatore : marcatori) {
        AttendiMarcatore(marcatore);
    }
}

void CanaleShell::Ricevi() {
    char buffer[16384];
    const int letti = ssh_channel_read_timeout(canale_, buffer, sizeof buffer, 0, 1000);
    if (connessione_.Guardia().Scattata()) {
        connessione_.PersaPerSilenzio();
    }
    if (letti == SSH_ERROR) {
        connessione_.PersaInRete();
    }
    if (letti == 0 && (ssh_channel_is_eof(canale_) || ssh_channel_is_closed(canale_))) {
        connessione_.Persa(QStringLiteral("la shell del server si è chiusa"));
    }
    if (letti > 0) {
        connessione_.Guardia().Progresso();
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
            const qsizetype inizio = dove + atteso.size();
            const qsizetype fineRiga = ricevuti_.indexOf('\n', inizio);
            if (fineRiga >= 0) {
                QByteArray resto = ricevuti_.mid(inizio, fineRiga - inizio);
                ricevuti_.remove(0, fineRiga + 1);
                // Markers come in the order of sending: what was pending has run.
                ultimoInSospeso_.clear();
                return resto;
            }
        } else if (ricevuti_.size() > atteso.size()) {
            // Only the keep-alive dots come before the marker.
            ricevuti_ = ricevuti_.right(atteso.size());
        }
        Ricevi();
    }
}

bool CanaleShell::Scarica(const QList<QByteArray>& comandiPrima, const QString& percorsoServer,
                          const QString& percorsoLocale, qint64 limite) {
    // The file comes in the same write as the commands before it, between a header and the end
    // marker; the marker's token is secret to this process, so no file can forge it. With a
    // limit, one byte more than the limit means "too large": the caller fetches it otherwise.
    const QByteArray intestazione = NuovoMarcatore("FILE");
    const QByteArray fine = NuovoMarcatore("END");
    const QByteArray lettura = limite < 0
                                   ? QByteArray("cat -- \"$f\"")
                                   : "head -c " + QByteArray::number(limite + 1) + " -- \"$f\"";
    const QByteArray script = "f=" + QuotaPerShell(CodificaPerServer(percorsoServer)) +
                              "; if [ -f \"$f\" ] && [ -r \"$f\" ]; then printf '\\n" +
                              intestazione + "0\\n'; " + lettura + "; s=$?; else printf '\\n" +
                              intestazione + "1\\n'; s=0; fi 2>/dev/null; printf '\\n" + fine +
                              "%d\\n' $s\n";
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    for (const QByteArray& marcatore : InviaComandi(comandiPrima, script)) {
        AttendiMarcatore(marcatore);
    }
    if (AttendiMarcatore(intestazione) != "0") {
        AttendiMarcatore(fine);
        if (limite >= 0) {
            return false; // SFTP tells exactly why
        }
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("il file non esiste"));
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
    const qint64 massimo = limite < 0 ? std::numeric_limits<qint64>::max() : limite + 1;
    qint64 scritti = 0;
    const auto scrivi = [&](qsizetype quanti) {
        if (locale && !erroreLocale && scritti + quanti <= massimo) {
            try {
                locale->Scrivi(scritti, ricevuti_.constData(), quanti, massimo);
            } catch (const ErroreServer& errore) {
                erroreLocale = errore;
            }
        }
        scritti += quanti;
        ricevuti_.remove(0, quanti);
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
        Ricevi();
    }
    const QByteArray stato = AttendiMarcatore(fine);
    if (scritti > massimo - (limite < 0 ? 0 : 1)) {
        return false; // larger than the limit: the temporary file goes
    }
    if (stato != "0") {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("lettura interrotta"));
    }
    if (erroreLocale) {
        throw *erroreLocale;
    }
    locale->Conferma(scritti);
    return true;
}
