#pragma once

#include "server/RemoteHost.h"
#include "server/ssh/CanaleShell.h"

#include <QString>
#include <functional>
#include <memory>

#include <libssh/sftp.h>

class ConnessioneSsh;

namespace ssh {
// Bytes in one SFTP read request and requests kept in flight (8 MiB). OpenSSH's server answers
// short above 261,120 bytes, so each request stays well below; each request, its reply and its
// write cost the same whatever their size, and 128 KiB halves them against 64 KiB, where a
// larger size no longer measurably helps.
constexpr int bytesRichiesta = 128 * 1024;
constexpr int richiesteInVolo = 64;
// libssh 0.10 keeps the channel's receive window at 1,280,000 bytes, which caps one channel far
// below the link. A read of the (empty) error stream with a large count grows the window to
// that count without consuming anything; it is repeated as the data is consumed.
constexpr int finestraSftp = 16 * 1024 * 1024;
constexpr qint64 rinnovoFinestra = qint64{4} * 1024 * 1024;
} // namespace ssh

// The SFTP session (SessioneSftp.cpp): many reads in flight, the channel window kept wide, and
// how far the server is.
class SessioneSftp final {
    Q_DISABLE_COPY_MOVE(SessioneSftp)

public:
    explicit SessioneSftp(ConnessioneSsh& connessione);
    ~SessioneSftp();

    // False for a server without the SFTP subsystem (then the shell does everything).
    bool Disponibile();
    // The round trip of one plain request, measured once per connection.
    qint64 AndataRitornoUs();
    // cksumNoto, when given, says the server's cksum once the last byte is in (one reckoned
    // for many documents at once); otherwise the copy asks the shell for one of its own.
    void Scarica(const QString& percorsoServer, const QString& percorsoLocale,
                 const AvanzamentoFetch& avanzamento,
                 const std::function<CanaleShell::Cksum()>& cksumNoto = {});

    // What an SFTP status code means for the user; testo when it has no words of its own.
    static QString CausaSftp(uint32_t codice, const QString& testo);

private:
    void Apri();
    void Chiudi();
    void AllargaFinestra();
    QString Errore() const;

    ConnessioneSsh& connessione_;
    sftp_session sftp_ = nullptr;
    qint64 andataRitornoUs_ = -1;
    bool assente_ = false;
    std::unique_ptr<char[]> bufferFinestra_; // never written: stderr of SFTP stays empty
};
