#include "server/RemoteHostSsh.h"

#include "server/CodificaNomi.h"
#include "server/EsitoAzione.h"
#include "server/FileParziale.h"
#include "server/IndirizzoServer.h"
#include "server/QuotaShell.h"
#include "server/RichiesteAccesso.h"
#include "server/Sentinella.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace {

using Tipo = ErroreServer::Tipo;

// Bytes in one SFTP read request and requests kept in flight. OpenSSH's server answers short
// above 261,120 bytes, so each request stays well below.
constexpr int bytesRichiesta = 64 * 1024;
constexpr int richiesteInVolo = 128;
// libssh 0.10 keeps the channel's receive window at 1,280,000 bytes, which caps one channel far
// below the link. A read of the (empty) error stream with a large count grows the window to
// that count without consuming anything; it is repeated as the data is consumed.
constexpr int finestraSftp = 16 * 1024 * 1024;
constexpr qint64 rinnovoFinestra = 4 * 1024 * 1024;
// Files up to this size come through the shell in one round trip, unless the server is so near
// that SFTP's round trips cost less than starting a process there.
constexpr qint64 limiteShell = 1024 * 1024;

QString TestoErroreSsh(ssh_session sessione) {
    return QString::fromUtf8(ssh_get_error(sessione));
}

// libssh's reasons are English: the user reads Italian.
QString CausaDiRete(const QString& inglese) {
    const QString t = inglese.toLower();
    if (t.contains(QLatin1String("refused"))) {
        return QStringLiteral("connessione rifiutata (nessun server SSH su quella porta)");
    }
    if (t.contains(QLatin1String("timeout")) || t.contains(QLatin1String("timed out"))) {
        return QStringLiteral("il server non risponde");
    }
    if (t.contains(QLatin1String("resolve")) || t.contains(QLatin1String("name or service"))) {
        return QStringLiteral("nome del server sconosciuto");
    }
    if (t.contains(QLatin1String("unreachable"))) {
        return QStringLiteral("rete o server irraggiungibile");
    }
    return QStringLiteral("errore di rete (%1)").arg(inglese);
}

template <typename T, void (*Libera)(T)> struct Liberatore {
    void operator()(T oggetto) const {
        if (oggetto) {
            Libera(oggetto);
        }
    }
};
using ChiaveSsh =
    std::unique_ptr<std::remove_pointer_t<ssh_key>, Liberatore<ssh_key, ssh_key_free>>;

void LiberaAttributi(sftp_attributes a) {
    sftp_attributes_free(a);
}
using AttributiSftp = std::unique_ptr<std::remove_pointer_t<sftp_attributes>,
                                      Liberatore<sftp_attributes, LiberaAttributi>>;

void CancellaSegreto(QString& segreto) {
    segreto.fill(QChar(0));
    segreto.clear();
}
void CancellaSegreto(QByteArray& segreto) {
    segreto.fill('\0');
    segreto.clear();
}

} // namespace

class RemoteHostSsh::Connessione final {
    Q_DISABLE_COPY_MOVE(Connessione)

public:
    Connessione(const QString& host, const OpzioniSsh& opzioni, RichiesteAccesso* richieste);
    ~Connessione();

    void Esegui(const QList<QByteArray>& comandi, bool attendi = true);
    // Returns false when the file is larger than limite (or, with a limit, missing).
    bool ScaricaConLaShell(const QList<QByteArray>& comandiPrima, const QString& percorsoServer,
                           const QString& percorsoLocale, qint64 limite,
                           const AvanzamentoFetch& avanzamento = {});
    void Scarica(const QString& percorsoServer, const QString& percorsoLocale,
                 const AvanzamentoFetch& avanzamento);
    bool ServerVicino();

private:
    void Collega();
    void VerificaChiaveServer();
    void Autentica();
    bool AutenticaConChiavi();
    bool AutenticaInterattivo();
    bool AutenticaPassword();
    void ApriShell();
    QByteArray NuovoMarcatore(const char* tipo);
    QByteArray ScriptComando(const QByteArray& comando, const QByteArray& marcatore) const;
    QList<QByteArray> InviaComandi(const QList<QByteArray>& comandi, const QByteArray& coda,
                                   bool battito = true);
    void Ricevi();
    QByteArray AttendiMarcatore(const QByteArray& marcatore);
    void ApriSftp();
    void ChiudiSftp();
    void AllargaFinestraSftp();
    // The watch over one call, with the inactivity limit unless told otherwise.
    SentinellaArmata Sorveglianza(std::chrono::seconds limite = {});
    // What the user answers to a login question, as bytes for libssh; throws when cancelled.
    QByteArray ChiediSegreto(const QString& domanda, bool eco);

    [[noreturn]] void Persa(const QString& causa);
    [[noreturn]] void PersaInRete();
    [[noreturn]] void PersaPerSilenzio();
    [[noreturn]] void Rifiutato(const QString& causa);
    ErroreServer ErroreCopia(const QString& percorsoServer, const QString& causa) const;
    QString ErroreSftp(sftp_session sftp) const;

    QString host_;
    OpzioniSsh opzioni_;
    RichiesteAccesso* richieste_;
    IndirizzoServer indirizzo_;
    ssh_session sessione_ = nullptr;
    ssh_channel shell_ = nullptr;
    sftp_session sftp_ = nullptr;
    QByteArray segno_;
    quint64 sequenza_ = 0;
    QByteArray ricevuti_;
    QByteArray ultimoInSospeso_;
    qint64 andataRitornoUs_ = -1;
    std::unique_ptr<char[]> bufferFinestra_; // never written: stderr of SFTP stays empty
    Sentinella sentinella_;
};

RemoteHostSsh::Connessione::Connessione(const QString& host, const OpzioniSsh& opzioni,
                                        RichiesteAccesso* richieste)
    : host_(host), opzioni_(opzioni), richieste_(richieste), indirizzo_(AnalizzaIndirizzo(host)) {
    // A per-process token makes the end-of-command marker one that no output can forge.
    segno_ = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
             QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    if (!indirizzo_.valido) {
        throw ErroreServer(
            QStringLiteral("Indirizzo del server non valido: \"%1\". Esempio: utente@server:22")
                .arg(host),
            Tipo::Connessione);
    }
    sessione_ = ssh_new();
    if (!sessione_) {
        throw ErroreServer(QStringLiteral("Memoria insufficiente per collegarsi a %1").arg(host_),
                           Tipo::Connessione);
    }
    try {
        Collega();
        VerificaChiaveServer();
        Autentica();
    } catch (...) {
        ssh_disconnect(sessione_);
        ssh_free(sessione_);
        sessione_ = nullptr;
        throw;
    }
}

RemoteHostSsh::Connessione::~Connessione() {
    // Commands sent without waiting (a listing's removals) are let finish before leaving.
    if (shell_ && !ultimoInSospeso_.isEmpty()) {
        try {
            const SentinellaArmata guardia = Sorveglianza(std::chrono::seconds(3));
            AttendiMarcatore(ultimoInSospeso_);
        } catch (const ErroreServer&) {
            // the connection is going anyway
        }
    }
    ChiudiSftp();
    if (shell_) {
        ssh_channel_free(shell_);
    }
    if (sessione_) {
        ssh_disconnect(sessione_);
        ssh_free(sessione_);
    }
}

void RemoteHostSsh::Connessione::Persa(const QString& causa) {
    throw ErroreServer(
        QStringLiteral("Collegamento con il server %1 interrotto: %2").arg(host_, causa),
        Tipo::Connessione);
}

void RemoteHostSsh::Connessione::PersaInRete() {
    Persa(CausaDiRete(TestoErroreSsh(sessione_)));
}

void RemoteHostSsh::Connessione::PersaPerSilenzio() {
    Persa(QStringLiteral("nessuna risposta da %1 secondi").arg(opzioni_.secondiInattivita));
}

ErroreServer RemoteHostSsh::Connessione::ErroreCopia(const QString& percorsoServer,
                                                     const QString& causa) const {
    return ErroreServer(QStringLiteral("Impossibile copiare %1 dal server %2: %3")
                            .arg(percorsoServer, host_, causa));
}

SentinellaArmata RemoteHostSsh::Connessione::Sorveglianza(std::chrono::seconds limite) {
    return SentinellaArmata(sentinella_, ssh_get_fd(sessione_),
                            limite.count() > 0 ? limite
                                               : std::chrono::seconds(opzioni_.secondiInattivita));
}

void RemoteHostSsh::Connessione::Rifiutato(const QString& causa) {
    throw ErroreServer(QStringLiteral("Accesso al server %1 rifiutato: %2").arg(host_, causa),
                       Tipo::Connessione);
}

void RemoteHostSsh::Connessione::Collega() {
    const int falso = 0;
    const int vero = 1;
    if (!opzioni_.cartellaSsh.isEmpty()) {
        ssh_options_set(sessione_, SSH_OPTIONS_SSH_DIR,
                        QDir::toNativeSeparators(opzioni_.cartellaSsh).toLocal8Bit().constData());
    }
    ssh_options_set(sessione_, SSH_OPTIONS_PROCESS_CONFIG,
                    opzioni_.leggiConfigurazione ? &vero : &falso);
    ssh_options_set(sessione_, SSH_OPTIONS_HOST, indirizzo_.host.toUtf8().constData());
    if (!opzioni_.knownHostsGlobale.isEmpty()) {
        ssh_options_set(sessione_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS,
                        opzioni_.knownHostsGlobale.toLocal8Bit().constData());
    }
    if (opzioni_.leggiConfigurazione && ssh_options_parse_config(sessione_, nullptr) != SSH_OK) {
        throw ErroreServer(QStringLiteral("La configurazione SSH per %1 non è leggibile: %2")
                               .arg(host_, TestoErroreSsh(sessione_)),
                           Tipo::Connessione);
    }
    // What the command line says wins over the configuration, as with OpenSSH's client.
    if (!indirizzo_.utente.isEmpty()) {
        ssh_options_set(sessione_, SSH_OPTIONS_USER, indirizzo_.utente.toUtf8().constData());
    }
    if (indirizzo_.porta != 0) {
        const unsigned int porta = static_cast<unsigned int>(indirizzo_.porta);
        ssh_options_set(sessione_, SSH_OPTIONS_PORT, &porta);
    }
    // Requests are small and each waits for its answer: Nagle's algorithm would hold a request
    // back until the server acknowledged the one before, up to 40 ms each time.
    ssh_options_set(sessione_, SSH_OPTIONS_NODELAY, &vero);
    const long secondi = opzioni_.secondiConnessione;
    ssh_options_set(sessione_, SSH_OPTIONS_TIMEOUT, &secondi);
    if (ssh_connect(sessione_) != SSH_OK) {
        throw ErroreServer(QStringLiteral("Impossibile collegarsi al server %1: %2")
                               .arg(host_, CausaDiRete(TestoErroreSsh(sessione_))),
                           Tipo::Connessione);
    }
    // From here the watch decides when the server is silent for too long; libssh's own limit
    // only has to be longer.
    const long dopo = opzioni_.secondiInattivita * 2L;
    ssh_options_set(sessione_, SSH_OPTIONS_TIMEOUT, &dopo);
}

void RemoteHostSsh::Connessione::VerificaChiaveServer() {
    ssh_key grezza = nullptr;
    if (ssh_get_server_publickey(sessione_, &grezza) != SSH_OK) {
        Rifiutato(QStringLiteral("il server non ha presentato la sua chiave"));
    }
    const ChiaveSsh chiave(grezza);
    unsigned char* impronta = nullptr;
    size_t lunghezza = 0;
    if (ssh_get_publickey_hash(chiave.get(), SSH_PUBLICKEY_HASH_SHA256, &impronta, &lunghezza) !=
        SSH_OK) {
        Rifiutato(QStringLiteral("impronta della chiave non calcolabile"));
    }
    char* testoImpronta = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, impronta, lunghezza);
    ssh_clean_pubkey_hash(&impronta);
    const QString sha256 = QString::fromLatin1(testoImpronta ? testoImpronta : "");
    ssh_string_free_char(testoImpronta);
    const QString tipo = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(chiave.get())));

    switch (ssh_session_is_known_server(sessione_)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw ErroreServer(
            QStringLiteral("ATTENZIONE: la chiave del server %1 è cambiata (ora %2 %3). "
                           "Potrebbe essere un tentativo di intercettazione: collegamento "
                           "rifiutato. Se il server è stato davvero reinstallato, l'amministratore "
                           "deve aggiornare il file known_hosts.")
                .arg(host_, tipo, sha256),
            Tipo::Connessione);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (!richieste_ || !richieste_->AccettaChiaveSconosciuta(host_, tipo, sha256)) {
            throw ErroreServer(
                QStringLiteral("Chiave del server %1 non accettata: collegamento annullato.")
                    .arg(host_),
                Tipo::Annullato);
        }
        if (ssh_session_update_known_hosts(sessione_) != SSH_OK) {
            throw ErroreServer(QStringLiteral("Impossibile registrare la chiave del server %1: %2")
                                   .arg(host_, TestoErroreSsh(sessione_)),
                               Tipo::Connessione);
        }
        return;
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    Rifiutato(
        QStringLiteral("verifica della chiave non riuscita (%1)").arg(TestoErroreSsh(sessione_)));
}

void RemoteHostSsh::Connessione::Autentica() {
    // Keys first: a key that the server takes saves the round trip of asking for the methods,
    // and a refused one brings the list of methods with the refusal.
    if (AutenticaConChiavi()) {
        return;
    }
    int metodi = ssh_userauth_list(sessione_, nullptr);
    if (metodi == 0) { // no key was offered: ask
        const int esito = ssh_userauth_none(sessione_, nullptr);
        if (esito == SSH_AUTH_SUCCESS) {
            return;
        }
        if (esito == SSH_AUTH_ERROR) {
            PersaInRete();
        }
        metodi = ssh_userauth_list(sessione_, nullptr);
    }
    if ((metodi & SSH_AUTH_METHOD_INTERACTIVE) && AutenticaInterattivo()) {
        return;
    }
    if ((metodi & SSH_AUTH_METHOD_PASSWORD) && AutenticaPassword()) {
        return;
    }
    Rifiutato(QStringLiteral("nessuna chiave o password accettata"));
}

bool RemoteHostSsh::Connessione::AutenticaConChiavi() {
    if (opzioni_.usaAgente && qEnvironmentVariableIsSet("SSH_AUTH_SOCK") &&
        ssh_userauth_agent(sessione_, nullptr) == SSH_AUTH_SUCCESS) {
        return true;
    }
    // The keys are loaded here rather than by libssh's automatic offer, which writes a missing
    // KEY.pub beside a private key.
    QStringList candidate;
    char* configurata = nullptr;
    if (ssh_options_get(sessione_, SSH_OPTIONS_IDENTITY, &configurata) == SSH_OK && configurata) {
        candidate << QString::fromLocal8Bit(configurata);
        ssh_string_free_char(configurata);
    }
    const QString cartella = opzioni_.cartellaSsh.isEmpty()
                                 ? QDir::home().filePath(QStringLiteral(".ssh"))
                                 : opzioni_.cartellaSsh;
    for (const char* nome : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        candidate << QDir(cartella).filePath(QString::fromLatin1(nome));
    }
    candidate.removeDuplicates();
    for (const QString& file : candidate) {
        if (!QFileInfo(file).isFile()) {
            continue;
        }
        ssh_key grezza = nullptr;
        if (ssh_pki_import_privkey_file(QDir::toNativeSeparators(file).toLocal8Bit().constData(),
                                        nullptr, nullptr, nullptr, &grezza) != SSH_OK) {
            continue; // protected by a passphrase, or not a key: the agent serves those
        }
        const ChiaveSsh chiave(grezza);
        const int esito = ssh_userauth_publickey(sessione_, nullptr, chiave.get());
        if (esito == SSH_AUTH_SUCCESS) {
            return true;
        }
        if (esito == SSH_AUTH_ERROR) {
            PersaInRete();
        }
    }
    return false;
}

QByteArray RemoteHostSsh::Connessione::ChiediSegreto(const QString& domanda, bool eco) {
    QString risposta;
    const bool risposto = richieste_ && richieste_->ChiediRisposta(host_, domanda, eco, risposta);
    QByteArray byte = risposto ? risposta.toUtf8() : QByteArray();
    CancellaSegreto(risposta);
    if (!risposto) {
        throw ErroreServer(QStringLiteral("Accesso al server %1 annullato.").arg(host_),
                           Tipo::Annullato);
    }
    return byte;
}

bool RemoteHostSsh::Connessione::AutenticaInterattivo() {
    int esito = ssh_userauth_kbdint(sessione_, nullptr, nullptr);
    while (esito == SSH_AUTH_INFO) {
        const int domande = ssh_userauth_kbdint_getnprompts(sessione_);
        for (int i = 0; i < domande; ++i) {
            char eco = 0;
            const QString domanda = QString::fromUtf8(
                ssh_userauth_kbdint_getprompt(sessione_, static_cast<unsigned>(i), &eco));
            QByteArray byte = ChiediSegreto(domanda, eco != 0);
            ssh_userauth_kbdint_setanswer(sessione_, static_cast<unsigned>(i), byte.constData());
            CancellaSegreto(byte);
        }
        esito = ssh_userauth_kbdint(sessione_, nullptr, nullptr);
    }
    if (esito == SSH_AUTH_ERROR) {
        PersaInRete();
    }
    return esito == SSH_AUTH_SUCCESS;
}

bool RemoteHostSsh::Connessione::AutenticaPassword() {
    char* utente = nullptr;
    QString chi = host_;
    if (ssh_options_get(sessione_, SSH_OPTIONS_USER, &utente) == SSH_OK && utente) {
        chi = QString::fromUtf8(utente) + QLatin1Char('@') + indirizzo_.host;
        ssh_string_free_char(utente);
    }
    // Three tries, as OpenSSH's client gives.
    for (int tentativo = 0; tentativo < 3; ++tentativo) {
        const QString domanda = tentativo == 0
                                    ? QStringLiteral("Password di %1:").arg(chi)
                                    : QStringLiteral("Password errata. Password di %1:").arg(chi);
        QByteArray byte = ChiediSegreto(domanda, false);
        const int esito = ssh_userauth_password(sessione_, nullptr, byte.constData());
        CancellaSegreto(byte);
        if (esito == SSH_AUTH_SUCCESS) {
            return true;
        }
        if (esito == SSH_AUTH_ERROR) {
            PersaInRete();
        }
    }
    return false;
}

void RemoteHostSsh::Connessione::ApriShell() {
    shell_ = ssh_channel_new(sessione_);
    if (!shell_ || ssh_channel_open_session(shell_) != SSH_OK ||
        ssh_channel_request_exec(shell_, "trap '' PIPE; exec /bin/sh -s") != SSH_OK) {
        const QString causa = TestoErroreSsh(sessione_);
        if (shell_) {
            ssh_channel_free(shell_);
            shell_ = nullptr;
        }
        Persa(QStringLiteral("impossibile aprire la shell (%1)").arg(causa));
    }
    ricevuti_.clear();
}

QByteArray RemoteHostSsh::Connessione::NuovoMarcatore(const char* tipo) {
    return QByteArray("__") + tipo + '_' + QByteArray::number(++sequenza_) + '_' + segno_ + "__";
}

QByteArray RemoteHostSsh::Connessione::ScriptComando(const QByteArray& comando,
                                                     const QByteArray& marcatore) const {
    if (comando.contains('\0')) {
        throw ErroreServer(QStringLiteral("Comando non valido per il server %1").arg(host_));
    }
    // In a subshell of its own, with no input and no output; the marker ends it.
    return "( eval " + QuotaPerShell(comando) + " ) </dev/null >/dev/null 2>&1; printf '\\n" +
           marcatore + "%d\\n' $?\n";
}

QList<QByteArray> RemoteHostSsh::Connessione::InviaComandi(const QList<QByteArray>& comandi,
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
    if (!shell_) {
        ApriShell();
    }
    // Everything in one write: the shell runs the commands one after the other.
    if (ssh_channel_write(shell_, dati.constData(), static_cast<uint32_t>(dati.size())) !=
        static_cast<int>(dati.size())) {
        Persa(sentinella_.Scattata() ? QStringLiteral("nessuna risposta")
                                     : TestoErroreSsh(sessione_));
    }
    return marcatori;
}

void RemoteHostSsh::Connessione::Esegui(const QList<QByteArray>& comandi, bool attendi) {
    if (comandi.isEmpty()) {
        return;
    }
    const SentinellaArmata guardia = Sorveglianza();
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

void RemoteHostSsh::Connessione::Ricevi() {
    char buffer[16384];
    const int letti = ssh_channel_read_timeout(shell_, buffer, sizeof buffer, 0, 1000);
    if (sentinella_.Scattata()) {
        PersaPerSilenzio();
    }
    if (letti == SSH_ERROR) {
        PersaInRete();
    }
    if (letti == 0 && (ssh_channel_is_eof(shell_) || ssh_channel_is_closed(shell_))) {
        Persa(QStringLiteral("la shell del server si è chiusa"));
    }
    if (letti > 0) {
        sentinella_.Progresso();
        ricevuti_.append(buffer, letti);
    }
    // The shell's own complaints go nowhere, but must not fill the channel's window.
    while (ssh_channel_read_nonblocking(shell_, buffer, sizeof buffer, 1) > 0) {
    }
}

QByteArray RemoteHostSsh::Connessione::AttendiMarcatore(const QByteArray& marcatore) {
    const QByteArray atteso = '\n' + marcatore;
    for (;;) {
        const qsizetype dove = ricevuti_.indexOf(atteso);
        if (dove >= 0) {
            const qsizetype inizio = dove + atteso.size();
            const qsizetype fineRiga = ricevuti_.indexOf('\n', inizio);
            if (fineRiga >= 0) {
                const QByteArray resto = ricevuti_.mid(inizio, fineRiga - inizio);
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

bool RemoteHostSsh::Connessione::ScaricaConLaShell(const QList<QByteArray>& comandiPrima,
                                                   const QString& percorsoServer,
                                                   const QString& percorsoLocale, qint64 limite,
                                                   const AvanzamentoFetch& avanzamento) {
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
    const SentinellaArmata guardia = Sorveglianza();
    for (const QByteArray& marcatore : InviaComandi(comandiPrima, script)) {
        AttendiMarcatore(marcatore);
    }
    if (AttendiMarcatore(intestazione) != "0") {
        AttendiMarcatore(fine);
        if (limite >= 0) {
            return false; // SFTP tells exactly why
        }
        throw ErroreCopia(percorsoServer, QStringLiteral("il file non esiste"));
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
        // The size is known only at the end. A stop leaves the rest of the file in the shell's
        // output: that shell goes, and the next command opens a new one.
        if (avanzamento && !avanzamento(scritti, -1)) {
            ssh_channel_free(shell_);
            shell_ = nullptr;
            ricevuti_.clear();
            throw ErroreServer(
                QStringLiteral("Copia di %1 interrotta dall'utente.").arg(percorsoServer),
                Tipo::Annullato);
        }
        Ricevi();
    }
    const QByteArray stato = AttendiMarcatore(fine);
    if (scritti > massimo - (limite < 0 ? 0 : 1)) {
        return false; // larger than the limit: the temporary file goes
    }
    if (stato != "0") {
        throw ErroreCopia(percorsoServer, QStringLiteral("lettura interrotta"));
    }
    if (erroreLocale) {
        throw *erroreLocale;
    }
    locale->Conferma(scritti);
    return true;
}

void RemoteHostSsh::Connessione::ApriSftp() {
    sftp_ = sftp_new(sessione_);
    if (!sftp_ || sftp_init(sftp_) != SSH_OK) {
        const QString causa = TestoErroreSsh(sessione_);
        ChiudiSftp();
        Persa(QStringLiteral("impossibile avviare SFTP (%1)").arg(causa));
    }
}

bool RemoteHostSsh::Connessione::ServerVicino() {
    if (andataRitornoUs_ < 0) {
        const SentinellaArmata guardia = Sorveglianza();
        if (!sftp_) {
            ApriSftp();
        }
        // One request that the server answers at once tells how far it is; the start of the
        // SFTP session would count the server's process start too.
        QElapsedTimer tempo;
        tempo.start();
        char* cartella = sftp_canonicalize_path(sftp_, ".");
        andataRitornoUs_ = tempo.nsecsElapsed() / 1000;
        ssh_string_free_char(cartella);
        if (!ssh_is_connected(sessione_)) {
            ChiudiSftp();
            PersaInRete();
        }
    }
    return andataRitornoUs_ < opzioni_.microsecondiServerVicino;
}

void RemoteHostSsh::Connessione::AllargaFinestraSftp() {
    if (!bufferFinestra_) {
        bufferFinestra_.reset(new char[finestraSftp]);
    }
    ssh_channel_read_timeout(sftp_->channel, bufferFinestra_.get(), finestraSftp, 1, 0);
}

void RemoteHostSsh::Connessione::ChiudiSftp() {
    if (sftp_) {
        sftp_free(sftp_);
        sftp_ = nullptr;
    }
}

QString RemoteHostSsh::Connessione::ErroreSftp(sftp_session sftp) const {
    switch (sftp_get_error(sftp)) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("il file non esiste");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("permesso negato");
    default:
        return TestoErroreSsh(sessione_);
    }
}

void RemoteHostSsh::Connessione::Scarica(const QString& percorsoServer,
                                         const QString& percorsoLocale,
                                         const AvanzamentoFetch& avanzamento) {
    const SentinellaArmata guardia = Sorveglianza();
    // The server file is closed on every way out, and always before its SFTP session goes.
    struct FileAperto {
        sftp_file f = nullptr;
        void Chiudi() {
            if (f) {
                sftp_close(f);
                f = nullptr;
            }
        }
        ~FileAperto() { Chiudi(); }
    } file;
    const auto persaSeScattata = [&] {
        if (sentinella_.Scattata()) {
            file.Chiudi();
            ChiudiSftp();
            PersaPerSilenzio();
        }
    };
    if (!sftp_) {
        ApriSftp();
    }
    const QByteArray percorso = CodificaPerServer(percorsoServer);
    file.f = sftp_open(sftp_, percorso.constData(), O_RDONLY, 0);
    persaSeScattata();
    if (!file.f) {
        if (!ssh_is_connected(sessione_)) {
            ChiudiSftp();
            PersaInRete();
        }
        throw ErroreCopia(percorsoServer, ErroreSftp(sftp_));
    }
    // The size is taken before any read starts: libssh cannot stat while reads are pending.
    const AttributiSftp attributi(sftp_fstat(file.f));
    persaSeScattata();
    if (!attributi) {
        throw ErroreCopia(percorsoServer, ErroreSftp(sftp_));
    }
    if (attributi->type == SSH_FILEXFER_TYPE_DIRECTORY) {
        throw ErroreCopia(percorsoServer, QStringLiteral("è una cartella"));
    }
    const qint64 dimensione = static_cast<qint64>(attributi->size);

    FileParziale locale(percorsoLocale, percorsoServer);
    struct Richiesta {
        uint32_t id;
        qint64 posizione;
        int lunghezza;
    };
    std::deque<Richiesta> inVolo;
    qint64 prossima = 0;
    qint64 ricevuti = 0;
    std::vector<char> buffer(bytesRichiesta);
    bool abbandona = false; // pending replies remain: this SFTP session cannot be reused

    const auto chiedi = [&](qint64 posizione, int lunghezza) {
        // An explicit offset for every request: libssh's implicit one goes wrong on short reads.
        sftp_seek64(file.f, static_cast<uint64_t>(posizione));
        const int id = sftp_async_read_begin(file.f, static_cast<uint32_t>(lunghezza));
        if (id < 0) {
            abbandona = true;
            throw ErroreCopia(percorsoServer, ErroreSftp(sftp_));
        }
        inVolo.push_back({static_cast<uint32_t>(id), posizione, lunghezza});
    };
    const auto riempi = [&] {
        while (inVolo.size() < static_cast<std::size_t>(richiesteInVolo) && prossima < dimensione) {
            const int lunghezza =
                static_cast<int>(std::min<qint64>(bytesRichiesta, dimensione - prossima));
            chiedi(prossima, lunghezza);
            prossima += lunghezza;
        }
    };

    qint64 prossimoRinnovo = 0;
    try {
        riempi();
        while (!inVolo.empty()) {
            const Richiesta richiesta = inVolo.front();
            inVolo.pop_front();
            // Exactly the requested length: a larger buffer makes libssh move the offset back.
            const int letti = sftp_async_read(
                file.f, buffer.data(), static_cast<uint32_t>(richiesta.lunghezza), richiesta.id);
            persaSeScattata();
            if (letti < 0) {
                abbandona = true;
                if (!ssh_is_connected(sessione_)) {
                    PersaInRete();
                }
                throw ErroreCopia(percorsoServer, ErroreSftp(sftp_));
            }
            if (letti == 0) {
                abbandona = true;
                throw ErroreCopia(percorsoServer,
                                  QStringLiteral("il file si è accorciato durante la copia"));
            }
            sentinella_.Progresso();
            const int validi = std::min(letti, richiesta.lunghezza);
            locale.Scrivi(richiesta.posizione, buffer.data(), validi, dimensione);
            ricevuti += validi;
            if (dimensione > rinnovoFinestra && ricevuti >= prossimoRinnovo) {
                AllargaFinestraSftp();
                prossimoRinnovo = ricevuti + rinnovoFinestra;
            }
            if (validi < richiesta.lunghezza) {
                // A short read: the rest is asked for again.
                chiedi(richiesta.posizione + validi, richiesta.lunghezza - validi);
            }
            riempi();
            if (avanzamento && !avanzamento(ricevuti, dimensione)) {
                throw ErroreServer(
                    QStringLiteral("Copia di %1 interrotta dall'utente.").arg(percorsoServer),
                    Tipo::Annullato);
            }
        }
    } catch (...) {
        file.Chiudi();
        // Replies still on their way would confuse the next file of this SFTP session.
        if (abbandona || !inVolo.empty()) {
            ChiudiSftp();
        }
        throw;
    }
    file.Chiudi();
    if (ricevuti != dimensione) {
        throw ErroreCopia(percorsoServer,
                          QStringLiteral("ricevuti %1 byte su %2").arg(ricevuti).arg(dimensione));
    }
    locale.Conferma(dimensione);
    if (avanzamento) {
        avanzamento(dimensione, dimensione);
    }
}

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

template <typename Operazione>
void RemoteHostSsh::ConRiconnessione(const QString& host, Operazione operazione) {
    bool riusata = false;
    try {
        operazione(Collega(host, riusata));
        return;
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() != Tipo::Connessione) {
            throw;
        }
        connessioni_.erase(host);
        // A connection that worked before and dropped is opened again, once.
        if (!riusata) {
            throw;
        }
    }
    try {
        operazione(Collega(host, riusata));
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() == Tipo::Connessione) {
            connessioni_.erase(host);
        }
        throw;
    }
}

void RemoteHostSsh::RunCommand(const QString& host, const QString& commandLine) {
    const QByteArray comando = CodificaPerServer(commandLine);
    if (const auto gruppo = gruppi_.find(host); gruppo != gruppi_.end()) {
        gruppo->second << comando;
        return;
    }
    RunCommands(host, {comando});
}

void RemoteHostSsh::RunCommands(const QString& host, const QList<QByteArray>& comandi,
                                bool attendi) {
    ConRiconnessione(host, [&](Connessione& c) { c.Esegui(comandi, attendi); });
}

void RemoteHostSsh::FetchFile(const QString& host, const QString& serverPath,
                              const QString& localPath, QString& uscita,
                              const AvanzamentoFetch& avanzamento) {
    uscita.clear();
    const auto gruppo = gruppi_.find(host);
    const bool inGruppo = gruppo != gruppi_.end();
    const QList<QByteArray> prima =
        inGruppo ? std::exchange(gruppo->second, {}) : QList<QByteArray>();
    // A listing, or any small file, costs one round trip through the shell; a larger one
    // comes over SFTP with many reads in flight.
    ConRiconnessione(host, [&](Connessione& c) {
        // Where round trips cost next to nothing (the same machine, a LAN) the shell's
        // process start costs more than SFTP's four round trips.
        const qint64 limite = inGruppo ? -1 : (c.ServerVicino() ? 0 : limiteShell);
        if (limite == 0) {
            c.Esegui(prima);
            c.Scarica(serverPath, localPath, avanzamento);
        } else if (!c.ScaricaConLaShell(prima, serverPath, localPath, limite, avanzamento)) {
            c.Scarica(serverPath, localPath, avanzamento);
        } else if (avanzamento) {
            const qint64 dimensione = QFileInfo(localPath).size();
            avanzamento(dimensione, dimensione);
        }
    });
}
