// Opening and closing one SSH connection, and how its failures read for the user.
#include "server/ssh/ConnessioneSsh.h"

#include "server/AttesaServer.h"
#include "server/ssh/AccessoSsh.h"
#include "server/ssh/CifrariSsh.h"

#include <QDir>
#include <atomic>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace {
// Waits at most millisecondi for the session's socket to be ready for what libssh wants of it
// next; with no socket yet (the name is being looked up), simply for that long.
void AttendiPresa(ssh_session sessione, int millisecondi) {
    const socket_t presa = ssh_get_fd(sessione);
    const int voluto = ssh_get_poll_flags(sessione);
    pollfd attesa{};
    attesa.fd = presa;
    attesa.events = static_cast<short>(((voluto & SSH_READ_PENDING) ? POLLIN : 0) |
                                       ((voluto & SSH_WRITE_PENDING) ? POLLOUT : 0));
    if (presa == SSH_INVALID_SOCKET || attesa.events == 0) {
        attesa.events = POLLIN;
    }
#ifdef _WIN32
    WSAPoll(&attesa, 1, millisecondi);
#else
    poll(&attesa, 1, millisecondi);
#endif
}

// The address that the session's socket reached, as digits; empty when it is no network socket
// (a proxy command's pipe).
QString IndirizzoDellaPresa(ssh_session sessione) {
    const socket_t presa = ssh_get_fd(sessione);
    sockaddr_storage indirizzo{};
    socklen_t lunghezza = sizeof indirizzo;
    auto* generico = reinterpret_cast<sockaddr*>(&indirizzo);
    char testo[NI_MAXHOST] = {};
    if (presa == SSH_INVALID_SOCKET || getpeername(presa, generico, &lunghezza) != 0 ||
        (indirizzo.ss_family != AF_INET && indirizzo.ss_family != AF_INET6) ||
        getnameinfo(generico, lunghezza, testo, sizeof testo, nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    return QString::fromLatin1(testo);
}
} // namespace

using Tipo = ErroreServer::Tipo;

ConnessioneSsh::ConnessioneSsh(const QString& host, const OpzioniSsh& opzioni,
                               RichiesteAccesso* richieste)
    : host_(host), opzioni_(opzioni), indirizzo_(AnalizzaIndirizzo(host)) {
    // Before anything runs: a ProxyCommand would hand the name to a local shell.
    if (!indirizzo_.utente.isEmpty() && !NomeUtenteAmmesso(indirizzo_.utente)) {
        throw ErroreServer(
            QStringLiteral("Nome utente non valido in \"%1\": il nome utente non può contenere "
                           "spazi, caratteri di controllo o caratteri speciali della shell (come "
                           "$ ` ; | & < > ( ) \" '), né iniziare con \"-\".")
                .arg(host),
            Tipo::Connessione);
    }
    if (!indirizzo_.valido) {
        throw ErroreServer(
            QStringLiteral("Indirizzo del server non valido: \"%1\". Esempio: utente@server:22")
                .arg(host),
            Tipo::Connessione);
    }
    sessione_.reset(ssh_new());
    if (!sessione_) {
        throw ErroreServer(QStringLiteral("Memoria insufficiente per collegarsi a %1").arg(host_),
                           Tipo::Connessione);
    }
    // A failure from here on closes the session with the members.
    Collega();
    indirizzoRaggiunto_ = IndirizzoDellaPresa(Sessione());
    AccessoSsh accesso(Sessione(), host_, indirizzo_.host, CartellaSsh(), richieste,
                       controlloChiave_, opzioni_.usaAgente);
    accesso.VerificaChiaveServer();
    accesso.Autentica();
    static std::atomic<quint64> connessioni{0};
    numero_ = ++connessioni;
}

ConnessioneSsh::~ConnessioneSsh() = default;

void ConnessioneSsh::Persa(const QString& causa) const {
    throw ssh::ConnessionePersa(host_, causa);
}

void ConnessioneSsh::PersaInRete() const {
    throw ssh::ConnessionePersaInRete(host_, Sessione());
}

void ConnessioneSsh::PersaPerSilenzio() const {
    if (sentinella_.ScadutoIlTotale()) {
        Persa(
            QStringLiteral("il server non ha finito entro %1 secondi").arg(totaleArmato_.count()));
    }
    Persa(QStringLiteral("nessuna risposta utile da %1 secondi").arg(opzioni_.secondiInattivita));
}

ErroreServer ConnessioneSsh::ErroreCopia(const QString& percorsoServer,
                                         const QString& causa) const {
    return ErroreServer(QStringLiteral("Impossibile copiare %1 dal server %2: %3")
                            .arg(percorsoServer, host_, causa));
}

ErroreServer ConnessioneSsh::ErroreCambiato(const QString& percorsoServer) const {
    return ErroreCopia(percorsoServer,
                       QStringLiteral("il documento è cambiato sul server durante la copia: "
                                      "riprovare"));
}

SentinellaArmata ConnessioneSsh::Sorveglianza(std::chrono::seconds totale,
                                              std::chrono::seconds inattivita) {
    totaleArmato_ = totale;
    return SentinellaArmata(
        sentinella_, ssh_get_fd(Sessione()),
        inattivita.count() > 0 ? inattivita : std::chrono::seconds(opzioni_.secondiInattivita),
        totale);
}

QString ConnessioneSsh::CartellaSsh() const {
    return opzioni_.cartellaSsh.isEmpty() ? QDir::home().filePath(QStringLiteral(".ssh"))
                                          : opzioni_.cartellaSsh;
}

void ConnessioneSsh::Imposta(ssh_options_e opzione, const void* valore, const QString& cosa) {
    if (ssh_options_set(Sessione(), opzione, valore) != SSH_OK) {
        const QString causa = ssh::TestoErrore(Sessione());
        throw ErroreServer(
            QStringLiteral("Impossibile collegarsi al server %1: impossibile "
                           "impostare %2%3")
                .arg(host_, cosa, causa.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(causa)),
            Tipo::Connessione);
    }
}

void ConnessioneSsh::Collega() {
    const int falso = 0;
    const int vero = 1;
    // Named always, so that libssh and the program read the same folder.
    Imposta(SSH_OPTIONS_SSH_DIR, QDir::toNativeSeparators(CartellaSsh()).toLocal8Bit().constData(),
            QStringLiteral("la cartella della configurazione SSH"));
    Imposta(SSH_OPTIONS_PROCESS_CONFIG, opzioni_.leggiConfigurazione ? &vero : &falso,
            QStringLiteral("la lettura della configurazione SSH"));
    Imposta(SSH_OPTIONS_HOST, indirizzo_.host.toUtf8().constData(),
            QStringLiteral("il nome del server \"%1\"").arg(indirizzo_.host));
    // Set before the configuration is read, so that a Ciphers line there still decides.
    if (const char* const cifrari = ssh::CifrariProposti()) {
        Imposta(SSH_OPTIONS_CIPHERS_C_S, cifrari, QStringLiteral("i cifrari proposti"));
        Imposta(SSH_OPTIONS_CIPHERS_S_C, cifrari, QStringLiteral("i cifrari proposti"));
    }
    if (!opzioni_.knownHostsGlobale.isEmpty()) {
        Imposta(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, opzioni_.knownHostsGlobale.toLocal8Bit().constData(),
                QStringLiteral("il file known_hosts di sistema"));
    }
    if (opzioni_.leggiConfigurazione) {
        LeggiConfigurazione();
    }
    // What the command line says wins over the configuration, as with OpenSSH's client.
    if (!indirizzo_.utente.isEmpty()) {
        Imposta(SSH_OPTIONS_USER, indirizzo_.utente.toUtf8().constData(),
                QStringLiteral("il nome utente \"%1\"").arg(indirizzo_.utente));
    }
    if (indirizzo_.porta != 0) {
        const unsigned int porta = static_cast<unsigned int>(indirizzo_.porta);
        Imposta(SSH_OPTIONS_PORT, &porta, QStringLiteral("la porta del server"));
    }
    // Requests are small and each waits for its answer: Nagle's algorithm would hold a request
    // back until the server acknowledged the one before, up to 40 ms each time.
    Imposta(SSH_OPTIONS_NODELAY, &vero, QStringLiteral("l'invio immediato dei pacchetti"));
    const long secondi = opzioni_.secondiConnessione;
    Imposta(SSH_OPTIONS_TIMEOUT, &secondi, QStringLiteral("il tempo massimo di attesa"));
    AttendiCollegamento();
    // From here the watch decides when the server is silent for too long; libssh's own limit
    // only has to be longer.
    const long dopo = opzioni_.secondiInattivita * 2L;
    Imposta(SSH_OPTIONS_TIMEOUT, &dopo, QStringLiteral("il tempo massimo di attesa"));
}

void ConnessioneSsh::AttendiCollegamento() {
    // Without blocking, so that the user can end the wait: up to the server's greeting and the
    // key exchange, a server that accepts and then says nothing is the common case.
    const Attesa::InCorso attesa(QStringLiteral("Collegamento al server %1").arg(host_));
    const auto scadenza =
        std::chrono::steady_clock::now() + std::chrono::seconds(opzioni_.secondiConnessione);
    ssh_set_blocking(Sessione(), 0);
    int esito = ssh_connect(Sessione());
    while (esito == SSH_AGAIN) {
        // The session is left half-way and not blocking: the caller drops it without waiting.
        if (!Attesa::Continua()) {
            throw Attesa::Annullata();
        }
        if (std::chrono::steady_clock::now() >= scadenza) {
            throw ErroreServer(QStringLiteral("Impossibile collegarsi al server %1: il server "
                                              "non risponde")
                                   .arg(host_),
                               Tipo::Connessione);
        }
        AttendiPresa(Sessione(), 100);
        esito = ssh_connect(Sessione());
    }
    if (esito != SSH_OK) {
        throw ErroreServer(QStringLiteral("Impossibile collegarsi al server %1: %2")
                               .arg(host_, ssh::CausaDiRete(Sessione())),
                           Tipo::Connessione);
    }
    ssh_set_blocking(Sessione(), 1);
}

void ConnessioneSsh::LeggiConfigurazione() {
    const QString sistema = opzioni_.configurazioneSistema.isEmpty()
                                ? QStringLiteral("/etc/ssh/ssh_config")
                                : opzioni_.configurazioneSistema;
    const auto illeggibile = [this](const QString& causa) {
        return ErroreServer(
            QStringLiteral("La configurazione SSH per %1 non è leggibile: %2").arg(host_, causa),
            Tipo::Connessione);
    };
    // The user's file, then the system's: what libssh reads by default, each named here so that
    // the system's file can be another one, the same for libssh and for the reading below.
    for (const QString& file : {QStringLiteral("%d/config"), sistema}) {
        if (ssh_options_parse_config(
                Sessione(), QDir::toNativeSeparators(file).toLocal8Bit().constData()) != SSH_OK) {
            throw illeggibile(ssh::TestoErrore(Sessione()));
        }
    }
    // libssh takes "StrictHostKeyChecking no" to mean that an unknown key, and a changed one
    // too, reads as known: its lookup must tell the truth, and the decision is taken here.
    const int rigido = 1;
    Imposta(SSH_OPTIONS_STRICTHOSTKEYCHECK, &rigido,
            QStringLiteral("il controllo della chiave del server"));
    const QString valore = LeggiConfigurazioneSsh(CartellaSsh(), sistema, indirizzo_.host,
                                                  QStringLiteral("StrictHostKeyChecking"));
    const std::optional<ControlloChiaveServer> controllo = ControlloChiaveDaValore(valore);
    if (!controllo) {
        throw illeggibile(QStringLiteral("StrictHostKeyChecking \"%1\" non è un valore ammesso "
                                         "(yes, accept-new, no, off, ask)")
                              .arg(valore));
    }
    controlloChiave_ = *controllo;
}
