#include "server/ssh/ChiavePrivata.h"

#include "server/RichiesteAccesso.h"
#include "server/ssh/StrumentiLibssh.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace {

// libssh asks this when a key needs its passphrase. It only takes note: the question goes to
// the user outside libssh, and without it OpenSSL would ask on a terminal that is not there.
int SegnaChiaveCifrata(const char*, char*, size_t, int, int, void* cifrata) {
    *static_cast<bool*>(cifrata) = true;
    return SSH_ERROR;
}

QByteArray PercorsoPerLibssh(const QString& file) {
    return QDir::toNativeSeparators(file).toLocal8Bit();
}

// The public half of a key: from KEY.pub, or from the key file itself, where OpenSSH's own
// format keeps it unencrypted.
ssh::Chiave ChiavePubblica(const QString& file) {
    for (const QString& origine : {file + QStringLiteral(".pub"), file}) {
        ssh_key grezza = nullptr;
        if (QFileInfo(origine).isFile() &&
            ssh_pki_import_pubkey_file(PercorsoPerLibssh(origine).constData(), &grezza) == SSH_OK) {
            return ssh::Chiave(grezza);
        }
    }
    return nullptr;
}

ssh::Chiave ChiaveConPassphrase(const QString& file, RichiesteAccesso* richieste,
                                const QString& host) {
    const QString nome = QDir::toNativeSeparators(file);
    for (int tentativo = 0; tentativo < 3; ++tentativo) {
        const QString domanda =
            tentativo == 0
                ? QStringLiteral("Passphrase della chiave SSH %1:").arg(nome)
                : QStringLiteral("Passphrase errata. Passphrase della chiave SSH %1:").arg(nome);
        QString risposta;
        if (!richieste->ChiediRisposta(host, domanda, false, risposta)) {
            return nullptr;
        }
        QByteArray passphrase = risposta.toUtf8();
        ssh::CancellaSegreto(risposta);
        ssh_key grezza = nullptr;
        const int esito = ssh_pki_import_privkey_file(
            PercorsoPerLibssh(file).constData(), passphrase.constData(), nullptr, nullptr, &grezza);
        ssh::CancellaSegreto(passphrase);
        if (esito == SSH_OK) {
            return ssh::Chiave(grezza);
        }
    }
    return nullptr;
}

} // namespace

ssh::Chiave ApriChiavePrivata(ssh_session sessione, const QString& file,
                              RichiesteAccesso* richieste, const QString& host) {
    bool cifrata = false;
    ssh_key grezza = nullptr;
    if (ssh_pki_import_privkey_file(PercorsoPerLibssh(file).constData(), nullptr,
                                    SegnaChiaveCifrata, &cifrata, &grezza) == SSH_OK) {
        return ssh::Chiave(grezza);
    }
    if (!cifrata || !richieste) {
        return nullptr;
    }
    if (const ssh::Chiave pubblica = ChiavePubblica(file);
        pubblica &&
        ssh_userauth_try_publickey(sessione, nullptr, pubblica.get()) != SSH_AUTH_SUCCESS) {
        return nullptr;
    }
    return ChiaveConPassphrase(file, richieste, host);
}
