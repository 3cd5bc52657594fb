#pragma once
// The small libssh helpers that every part of the SSH connection shares: owners for libssh's
// handles, its errors in Italian, and secrets wiped once used.

#include "server/ErroreServer.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <type_traits>

#include <libssh/libssh.h>

namespace ssh {

QString TestoErrore(ssh_session sessione);

// Why the session's connection failed, in Italian: from libssh's own codes and the session's
// state, libssh's English only as a detail where those say nothing clearer.
QString CausaDiRete(ssh_session sessione);

// The connection to host dropped: causa says why.
ErroreServer ConnessionePersa(const QString& host, const QString& causa);
// The same, for the reason that libssh gives for the session.
ErroreServer ConnessionePersaInRete(const QString& host, ssh_session sessione);

// Owners for libssh's handles: each handle is freed once, by its owner alone.
template <typename T, void (*Libera)(T)> struct Liberatore {
    void operator()(T oggetto) const {
        if (oggetto) {
            Libera(oggetto);
        }
    }
};
template <typename T, void (*Libera)(T)>
using Proprieta = std::unique_ptr<std::remove_pointer_t<T>, Liberatore<T, Libera>>;

// A session that says goodbye to its server before it goes.
inline void ChiudiSessione(ssh_session sessione) {
    ssh_disconnect(sessione);
    ssh_free(sessione);
}
using Sessione = Proprieta<ssh_session, ChiudiSessione>;
// A channel is freed without a close of its own: whoever wants the server told first closes it
// (ssh_channel_close) before the owner lets it go.
using Canale = Proprieta<ssh_channel, ssh_channel_free>;
using Chiave = Proprieta<ssh_key, ssh_key_free>;
// A text that libssh allocated for the caller.
using Testo = Proprieta<char*, ssh_string_free_char>;
// A key's hash as libssh gives it.
inline void LiberaImpronta(unsigned char* impronta) {
    ssh_clean_pubkey_hash(&impronta);
}
using Impronta = Proprieta<unsigned char*, LiberaImpronta>;

// A text option of the session as libssh holds it; null when it has none.
Testo LeggiOpzione(ssh_session sessione, ssh_options_e opzione);

// Secrets leave no copy in memory once used.
void CancellaSegreto(QString& segreto);
void CancellaSegreto(QByteArray& segreto);

} // namespace ssh
