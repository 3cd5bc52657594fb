#pragma once
// The small libssh helpers that every part of the SSH connection shares: owners for libssh's
// handles, its errors in Italian, and secrets wiped once used.

#include <QByteArray>
#include <QString>
#include <memory>
#include <type_traits>

#include <libssh/libssh.h>

namespace ssh {

QString TestoErrore(ssh_session sessione);

// libssh's reasons are English: the user reads Italian.
QString CausaDiRete(const QString& inglese);

template <typename T, void (*Libera)(T)> struct Liberatore {
    void operator()(T oggetto) const {
        if (oggetto) {
            Libera(oggetto);
        }
    }
};
using Chiave = std::unique_ptr<std::remove_pointer_t<ssh_key>, Liberatore<ssh_key, ssh_key_free>>;

// Secrets leave no copy in memory once used.
void CancellaSegreto(QString& segreto);
void CancellaSegreto(QByteArray& segreto);

} // namespace ssh
