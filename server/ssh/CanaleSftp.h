#pragma once

#include "server/sftp/PacchettoSftp.h"
#include "server/ssh/StrumentiLibssh.h"

#include <QByteArray>
#include <memory>
#include <optional>

#include <libssh/libssh.h>

class ConnessioneSsh;

// A channel to the server's SFTP subsystem, spoken by the program itself rather than through
// libssh's SFTP, which waits for each answer: requests go out together and replies are taken
// as they come, a stalled reply never holds a wait that the user cannot end, and every reply
// is checked before it is believed.
class CanaleSftp final {
    Q_DISABLE_COPY_MOVE(CanaleSftp)

public:
    explicit CanaleSftp(ConnessioneSsh& connessione);
    ~CanaleSftp();

    // Opens the subsystem and agrees on version 3. False when the server offers no SFTP, or
    // one that ends or answers something else at once (the connection is still good); a lost
    // connection raises ErroreServer.
    bool Apri();
    bool Aperto() const { return canale_ != nullptr; }
    // Ends the channel with whatever was on its way.
    void Chiudi();
    // Changes whenever the channel closes: replies awaited before it will never come.
    quint64 Generazione() const { return generazione_; }

    // Sends one or more whole packets in one write: the server gets them together.
    void Invia(const QByteArray& pacchetti);
    // The next reply once whole; without attendi, nothing when none is whole yet. The reply's
    // data stay valid until the next call. A reply that cannot be one closes the channel and
    // raises ErroreServer with what was wrong; so do a lost connection and the watch.
    std::optional<sftp::Risposta> Prossima(bool attendi);
    // A reply that did not fit the request it named: the channel is closed, ErroreServer says
    // why.
    [[noreturn]] void Rifiuta(const QString& motivo);

    // libssh keeps a channel's receive window at 1,280,000 bytes, which caps one channel far
    // below the link: for a large file the window is widened again every few MiB.
    void AllargaFinestra();

private:
    [[noreturn]] void Perso();

    ConnessioneSsh& connessione_;
    ssh::Canale canale_;
    QByteArray ricevuti_;
    qsizetype letti_ = 0;
    quint64 generazione_ = 0;
    std::unique_ptr<char[]> bufferFinestra_; // never written: stderr of SFTP stays empty
};
