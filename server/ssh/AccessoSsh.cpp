// Who may log in where: the server's key against known_hosts, then the keys, the agent and the
// password, with every secret wiped once used.
#include "server/ssh/AccessoSsh.h"

#include "server/RichiesteAccesso.h"
#include "server/ssh/ChiavePrivata.h"
#include "server/ssh/StrumentiLibssh.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using Tipo = ErroreServer::Tipo;

// richieste may be null: then an unknown server key under Chiedi is refused, and every login
// question counts as cancelled (Annullato).
AccessoSsh::AccessoSsh(ssh_session sessione, const QString& host, const QString& nomeServer,
                       const QString& cartellaSsh, RichiesteAccesso* richieste,
                       ControlloChiaveServer controlloChiave, bool usaAgente)
    : sessione_(sessione), host_(host), nomeServer_(nomeServer), cartellaSsh_(cartellaSsh),
      richieste_(richieste), controlloChiave_(controlloChiave), usaAgente_(usaAgente) {}

void AccessoSsh::Rifiutato(const QString& causa) const {
    throw ErroreServer(QStringLiteral("Accesso al server %1 rifiutato: %2").arg(host_, causa),
                       Tipo::Connessione);
}

void AccessoSsh::PersaInRete() const {
    throw ssh::ConnessionePersaInRete(host_, sessione_);
}

// The key's SHA-256 fingerprint and type are read first, only for the messages; the decision comes
// from known_hosts alone. Each path either returns, with the key known or newly recorded, or
// throws.
void AccessoSsh::VerificaChiaveServer() {
    ssh_key grezza = nullptr;
    if (ssh_get_server_publickey(sessione_, &grezza) != SSH_OK) {
        Rifiutato(QStringLiteral("il server non ha presentato la sua chiave"));
    }
    const ssh::Chiave chiave(grezza);
    unsigned char* hash = nullptr;
    size_t lunghezza = 0;
    if (ssh_get_publickey_hash(chiave.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &lunghezza) !=
        SSH_OK) {
        Rifiutato(QStringLiteral("impronta della chiave non calcolabile"));
    }
    const ssh::Impronta impronta(hash);
    const ssh::Testo testoImpronta(
        ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, impronta.get(), lunghezza));
    // A fingerprint that cannot be turned into text is shown as an empty string rather than
    // stopping the check.
    const QString sha256 = QString::fromLatin1(testoImpronta ? testoImpronta.get() : "");
    const QString tipo = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(chiave.get())));

    switch (ssh_session_is_known_server(sessione_)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    // OTHER is a host known under a key of another type; it is treated like a changed key and
    // never offered to the user.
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
        // The client configuration's StrictHostKeyChecking decides whether the user is asked.
        if (controlloChiave_ == ControlloChiaveServer::Rifiuta) {
            throw ErroreServer(
                QStringLiteral("La chiave del server %1 (%2 %3) non è tra quelle conosciute e la "
                               "configurazione SSH accetta solo chiavi già note "
                               "(StrictHostKeyChecking yes): collegamento rifiutato. "
                               "L'amministratore deve aggiungere la chiave al file known_hosts.")
                    .arg(host_, tipo, sha256),
                Tipo::Connessione);
        }
        // Under Chiedi, a missing RichiesteAccesso or a no from the user cancels. Any setting
        // other than Rifiuta and Chiedi records the key without asking.
        if (controlloChiave_ == ControlloChiaveServer::Chiedi &&
            (!richieste_ || !richieste_->AccettaChiaveSconosciuta(host_, tipo, sha256))) {
            throw ErroreServer(
                QStringLiteral("Chiave del server %1 non accettata: collegamento annullato.")
                    .arg(host_),
                Tipo::Annullato);
        }
        // Writes the accepted key to known_hosts, so the next connection finds it known; a failed
        // write ends even an accepted connection.
        if (ssh_session_update_known_hosts(sessione_) != SSH_OK) {
            throw ErroreServer(QStringLiteral("Impossibile registrare la chiave del server %1: %2")
                                   .arg(host_, ssh::TestoErrore(sessione_)),
                               Tipo::Connessione);
        }
        return;
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    // Reached on SSH_KNOWN_HOSTS_ERROR and on any result that the switch does not list.
    Rifiutato(
        QStringLiteral("verifica della chiave non riuscita (%1)").arg(ssh::TestoErrore(sessione_)));
}

// The order is the agent and key files, then keyboard-interactive and password, the last two only
// when the server lists them. A false from one method lets the next one try, and a network error
// from any of them ends at once.
void AccessoSsh::Autentica() {
    // Keys first: a key that the server takes saves the round trip of asking for the methods,
    // and a refused one brings the list of methods with the refusal.
    if (AutenticaConChiavi()) {
        return;
    }
    // Zero means the server has refused nothing yet, so no list came: for example, no key file
    // existed and the agent was not used.
    int metodi = ssh_userauth_list(sessione_, nullptr);
    if (metodi == 0) { // no key was offered: ask
        const int esito = ssh_userauth_none(sessione_, nullptr);
        if (esito == SSH_AUTH_SUCCESS) {
            return;
        }
        // SSH_AUTH_ERROR is a broken connection, not a refusal; a denial falls through to the
        // methods listed.
        if (esito == SSH_AUTH_ERROR) {
            PersaInRete();
        }
        metodi = ssh_userauth_list(sessione_, nullptr);
    }
    // Interactive goes before password; a refused exchange still leaves the password to try.
    if ((metodi & SSH_AUTH_METHOD_INTERACTIVE) && AutenticaInterattivo()) {
        return;
    }
    if ((metodi & SSH_AUTH_METHOD_PASSWORD) && AutenticaPassword()) {
        return;
    }
    Rifiutato(QStringLiteral("nessuna chiave o password accettata"));
}

bool AccessoSsh::AutenticaConChiavi() {
#ifndef _WIN32
    // libssh has no agent on Windows: there the keys come from the files alone.
    if (usaAgente_ && qEnvironmentVariableIsSet("SSH_AUTH_SOCK") &&
        ssh_userauth_agent(sessione_, nullptr) == SSH_AUTH_SUCCESS) {
        return true;
    }
#endif
    // The keys are loaded here rather than by libssh's automatic offer, which writes a missing
    // KEY.pub beside a private key.
    QStringList candidate;
    // The configured identity comes first, then the usual names. removeDuplicates keeps first
    // places, so a configured id_rsa is tried once, before id_ed25519 and id_ecdsa.
    if (const ssh::Testo configurata = ssh::LeggiOpzione(sessione_, SSH_OPTIONS_IDENTITY)) {
        candidate << QString::fromLocal8Bit(configurata.get());
    }
    for (const char* nome : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        candidate << QDir(cartellaSsh_).filePath(QString::fromLatin1(nome));
    }
    candidate.removeDuplicates();
    for (const QString& file : candidate) {
        // A missing file is skipped before ApriChiavePrivata is called, so nothing is asked for a
        // key that is not there.
        if (!QFileInfo(file).isFile()) {
            continue;
        }
        const ssh::Chiave chiave = ApriChiavePrivata(sessione_, file, richieste_, host_);
        if (!chiave) {
            continue; // not a key, not wanted by the server, or its passphrase not given
        }
        const int esito = ssh_userauth_publickey(sessione_, nullptr, chiave.get());
        if (esito == SSH_AUTH_SUCCESS) {
            return true;
        }
        // A denied key moves on to the next file; only a connection error stops the loop.
        if (esito == SSH_AUTH_ERROR) {
            PersaInRete();
        }
    }
    return false;
}

// The UTF-8 copy is taken before the QString is wiped, and the wipe happens on cancel too, before
// the throw; a null richieste_ counts as a cancel.
QByteArray AccessoSsh::ChiediSegreto(const QString& domanda, bool eco) {
    QString risposta;
    const bool risposto = richieste_ && richieste_->ChiediRisposta(host_, domanda, eco, risposta);
    QByteArray segreto = risposto ? risposta.toUtf8() : QByteArray();
    ssh::CancellaSegreto(risposta);
    if (!risposto) {
        throw ErroreServer(QStringLiteral("Accesso al server %1 annullato.").arg(host_),
                           Tipo::Annullato);
    }
    return segreto;
}

// Each SSH_AUTH_INFO round brings zero or more questions, all answered in order before the next
// call; the server may send several rounds.
bool AccessoSsh::AutenticaInterattivo() {
    int esito = ssh_userauth_kbdint(sessione_, nullptr, nullptr);
    while (esito == SSH_AUTH_INFO) {
        const int domande = ssh_userauth_kbdint_getnprompts(sessione_);
        for (int i = 0; i < domande; ++i) {
            char eco = 0;
            const QString domanda = QString::fromUtf8(
                ssh_userauth_kbdint_getprompt(sessione_, static_cast<unsigned>(i), &eco));
            // A cancelled question throws out of the loop and ends the whole login with Annullato.
            QByteArray segreto = ChiediSegreto(domanda, eco != 0);
            ssh_userauth_kbdint_setanswer(sessione_, static_cast<unsigned>(i), segreto.constData());
            ssh::CancellaSegreto(segreto);
        }
        esito = ssh_userauth_kbdint(sessione_, nullptr, nullptr);
    }
    // A denial returns false, so that a password may still be tried.
    if (esito == SSH_AUTH_ERROR) {
        PersaInRete();
    }
    return esito == SSH_AUTH_SUCCESS;
}

bool AccessoSsh::AutenticaPassword() {
    // Names the user as user@nomeServer when a user is set, e.g. admin@files, and otherwise the
    // host as the user wrote it.
    QString chi = host_;
    if (const ssh::Testo utente = ssh::LeggiOpzione(sessione_, SSH_OPTIONS_USER)) {
        chi = QString::fromUtf8(utente.get()) + QLatin1Char('@') + nomeServer_;
    }
    // Three tries, as OpenSSH's client gives.
    for (int tentativo = 0; tentativo < 3; ++tentativo) {
        const QString domanda = tentativo == 0
                                    ? QStringLiteral("Password di %1:").arg(chi)
                                    : QStringLiteral("Password errata. Password di %1:").arg(chi);
        QByteArray segreto = ChiediSegreto(domanda, false);
        const int esito = ssh_userauth_password(sessione_, nullptr, segreto.constData());
        // The secret is wiped right after libssh has used it, before the result is looked at.
        ssh::CancellaSegreto(segreto);
        if (esito == SSH_AUTH_SUCCESS) {
            return true;
        }
        if (esito == SSH_AUTH_ERROR) {
            PersaInRete();
        }
    }
    // Three refusals end here; Autentica then reports that no key or password was accepted.
    return false;
}
