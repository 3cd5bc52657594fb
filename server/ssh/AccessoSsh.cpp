// Who may log in where: the server's key against known_hosts, then the keys, the agent and the
// password, with every secret wiped once used.
#include "server/ssh/AccessoSsh.h"

#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/StrumentiLibssh.h"

#include "server/RichiesteAccesso.h"
#include "server/ssh/ChiavePrivata.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using Tipo = ErroreServer::Tipo;

AccessoSsh::AccessoSsh(ConnessioneSsh& connessione, RichiesteAccesso* richieste,
                       ControlloChiaveServer controlloChiave, bool usaAgente)
    : connessione_(connessione), richieste_(richieste), controlloChiave_(controlloChiave),
      usaAgente_(usaAgente) {}

void AccessoSsh::VerificaChiaveServer() {
    ssh_key grezza = nullptr;
    if (ssh_get_server_publickey(connessione_.Sessione(), &grezza) != SSH_OK) {
        connessione_.Rifiutato(QStringLiteral("il server non ha presentato la sua chiave"));
    }
    const ssh::Chiave chiave(grezza);
    unsigned char* impronta = nullptr;
    size_t lunghezza = 0;
    if (ssh_get_publickey_hash(chiave.get(), SSH_PUBLICKEY_HASH_SHA256, &impronta, &lunghezza) !=
        SSH_OK) {
        connessione_.Rifiutato(QStringLiteral("impronta della chiave non calcolabile"));
    }
    char* testoImpronta = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, impronta, lunghezza);
    ssh_clean_pubkey_hash(&impronta);
    const QString sha256 = QString::fromLatin1(testoImpronta ? testoImpronta : "");
    ssh_string_free_char(testoImpronta);
    const QString tipo = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(chiave.get())));

    switch (ssh_session_is_known_server(connessione_.Sessione())) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw ErroreServer(
            QStringLiteral("ATTENZIONE: la chiave del server %1 è cambiata (ora %2 %3). "
                           "Potrebbe essere un tentativo di intercettazione: collegamento "
                           "rifiutato. Se il server è stato davvero reinstallato, l'amministratore "
                           "deve aggiornare il file known_hosts.")
                .arg(connessione_.Host(), tipo, sha256),
            Tipo::Connessione);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        // The client configuration's StrictHostKeyChecking decides whether the user is asked.
        if (controlloChiave_ == ControlloChiaveServer::Rifiuta) {
            throw ErroreServer(
                QStringLiteral("La chiave del server %1 (%2 %3) non è tra quelle conosciute e la "
                               "configurazione SSH accetta solo chiavi già note "
                               "(StrictHostKeyChecking yes): collegamento rifiutato. "
                               "L'amministratore deve aggiungere la chiave al file known_hosts.")
                    .arg(connessione_.Host(), tipo, sha256),
                Tipo::Connessione);
        }
        if (controlloChiave_ == ControlloChiaveServer::Chiedi &&
            (!richieste_ ||
             !richieste_->AccettaChiaveSconosciuta(connessione_.Host(), tipo, sha256))) {
            throw ErroreServer(
                QStringLiteral("Chiave del server %1 non accettata: collegamento annullato.")
                    .arg(connessione_.Host()),
                Tipo::Annullato);
        }
        if (ssh_session_update_known_hosts(connessione_.Sessione()) != SSH_OK) {
            throw ErroreServer(
                QStringLiteral("Impossibile registrare la chiave del server %1: %2")
                    .arg(connessione_.Host(), ssh::TestoErrore(connessione_.Sessione())),
                Tipo::Connessione);
        }
        return;
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    connessione_.Rifiutato(QStringLiteral("verifica della chiave non riuscita (%1)")
                               .arg(ssh::TestoErrore(connessione_.Sessione())));
}

void AccessoSsh::Autentica() {
    // Keys first: a key that the server takes saves the round trip of asking for the methods,
    // and a refused one brings the list of methods with the refusal.
    if (AutenticaConChiavi()) {
        return;
    }
    int metodi = ssh_userauth_list(connessione_.Sessione(), nullptr);
    if (metodi == 0) { // no key was offered: ask
        const int esito = ssh_userauth_none(connessione_.Sessione(), nullptr);
        if (esito == SSH_AUTH_SUCCESS) {
            return;
        }
        if (esito == SSH_AUTH_ERROR) {
            connessione_.PersaInRete();
        }
        metodi = ssh_userauth_list(connessione_.Sessione(), nullptr);
    }
    if ((metodi & SSH_AUTH_METHOD_INTERACTIVE) && AutenticaInterattivo()) {
        return;
    }
    if ((metodi & SSH_AUTH_METHOD_PASSWORD) && AutenticaPassword()) {
        return;
    }
    connessione_.Rifiutato(QStringLiteral("nessuna chiave o password accettata"));
}

bool AccessoSsh::AutenticaConChiavi() {
#ifndef _WIN32
    // libssh has no agent on Windows: there the keys come from the files alone.
    if (usaAgente_ && qEnvironmentVariableIsSet("SSH_AUTH_SOCK") &&
        ssh_userauth_agent(connessione_.Sessione(), nullptr) == SSH_AUTH_SUCCESS) {
        return true;
    }
#endif
    // The keys are loaded here rather than by libssh's automatic offer, which writes a missing
    // KEY.pub beside a private key.
    QStringList candidate;
    char* configurata = nullptr;
    if (ssh_options_get(connessione_.Sessione(), SSH_OPTIONS_IDENTITY, &configurata) == SSH_OK &&
        configurata) {
        candidate << QString::fromLocal8Bit(configurata);
        ssh_string_free_char(configurata);
    }
    const QString cartella = connessione_.CartellaSsh();
    for (const char* nome : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        candidate << QDir(cartella).filePath(QString::fromLatin1(nome));
    }
    candidate.removeDuplicates();
    for (const QString& file : candidate) {
        if (!QFileInfo(file).isFile()) {
            continue;
        }
        const ssh::Chiave chiave(
            ApriChiavePrivata(connessione_.Sessione(), file, richieste_, connessione_.Host()));
        if (!chiave) {
            continue; // not a key, not wanted by the server, or its passphrase not given
        }
        const int esito = ssh_userauth_publickey(connessione_.Sessione(), nullptr, chiave.get());
        if (esito == SSH_AUTH_SUCCESS) {
            return true;
        }
        if (esito == SSH_AUTH_ERROR) {
            connessione_.PersaInRete();
        }
    }
    return false;
}

QByteArray AccessoSsh::ChiediSegreto(const QString& domanda, bool eco) {
    QString risposta;
    const bool risposto =
        richieste_ && richieste_->ChiediRisposta(connessione_.Host(), domanda, eco, risposta);
    QByteArray segreto = risposto ? risposta.toUtf8() : QByteArray();
    ssh::CancellaSegreto(risposta);
    if (!risposto) {
        throw ErroreServer(
            QStringLiteral("Accesso al server %1 annullato.").arg(connessione_.Host()),
            Tipo::Annullato);
    }
    return segreto;
}

bool AccessoSsh::AutenticaInterattivo() {
    int esito = ssh_userauth_kbdint(connessione_.Sessione(), nullptr, nullptr);
    while (esito == SSH_AUTH_INFO) {
        const int domande = ssh_userauth_kbdint_getnprompts(connessione_.Sessione());
        for (int i = 0; i < domande; ++i) {
            char eco = 0;
            const QString domanda = QString::fromUtf8(ssh_userauth_kbdint_getprompt(
                connessione_.Sessione(), static_cast<unsigned>(i), &eco));
            QByteArray segreto = ChiediSegreto(domanda, eco != 0);
            ssh_userauth_kbdint_setanswer(connessione_.Sessione(), static_cast<unsigned>(i),
                                          segreto.constData());
            ssh::CancellaSegreto(segreto);
        }
        esito = ssh_userauth_kbdint(connessione_.Sessione(), nullptr, nullptr);
    }
    if (esito == SSH_AUTH_ERROR) {
        connessione_.PersaInRete();
    }
    return esito == SSH_AUTH_SUCCESS;
}

bool AccessoSsh::AutenticaPassword() {
    char* utente = nullptr;
    QString chi = connessione_.Host();
    if (ssh_options_get(connessione_.Sessione(), SSH_OPTIONS_USER, &utente) == SSH_OK && utente) {
        chi = QString::fromUtf8(utente) + QLatin1Char('@') + connessione_.Indirizzo().host;
        ssh_string_free_char(utente);
    }
    // Three tries, as OpenSSH's client gives.
    for (int tentativo = 0; tentativo < 3; ++tentativo) {
        const QString domanda = tentativo == 0
                                    ? QStringLiteral("Password di %1:").arg(chi)
                                    : QStringLiteral("Password errata. Password di %1:").arg(chi);
        QByteArray segreto = ChiediSegreto(domanda, false);
        const int esito =
            ssh_userauth_password(connessione_.Sessione(), nullptr, segreto.constData());
        ssh::CancellaSegreto(segreto);
        if (esito == SSH_AUTH_SUCCESS) {
            return true;
        }
        if (esito == SSH_AUTH_ERROR) {
            connessione_.PersaInRete();
        }
    }
    return false;
}
