#pragma once

#include "server/RemoteHost.h"
#include "server/sftp/RichiesteSftp.h"
#include "server/ssh/CanaleSftp.h"
#include "server/ssh/CanaleShell.h"

#include <QByteArray>
#include <QString>
#include <functional>

class ConnessioneSsh;

// Single files over SFTP, one at a time: its type looked at before it is opened, many reads in
// flight, and the file checked again once the last byte is in (with the server's cksum through
// the shell).
class SessioneSftp final {
    Q_DISABLE_COPY_MOVE(SessioneSftp)

public:
    SessioneSftp(ConnessioneSsh& connessione, CanaleShell& shell);
    ~SessioneSftp();

    // False for a server without the SFTP subsystem (then the shell does everything).
    bool Disponibile();
    // The round trip of one plain request, measured once per connection.
    qint64 AndataRitornoUs();
    // cksumNoto, when given, says the server's cksum once the last byte is in (one reckoned
    // for many documents at once); otherwise the copy asks the shell for one of its own.
    // Returns what landed.
    DocumentoCopiato Scarica(const QString& percorsoServer, const QString& percorsoLocale,
                             const AvanzamentoFetch& avanzamento,
                             const std::function<CanaleShell::Cksum()>& cksumNoto = {});

private:
    // Sends a request and waits for its reply (nothing else is on its way meanwhile).
    sftp::Risposta Domanda(sftp::Tipo tipo, const std::function<QByteArray(quint32)>& pacchetto);
    // The next reply, which must answer a request on its way.
    sftp::Risposta Attendi();
    // The file's attributes from a Stat or Fstat reply; a status reply fails the copy.
    sftp::Attributi Attributi(const sftp::Risposta& risposta, const QString& percorsoServer);
    // The handle of a file opened for reading.
    QByteArray Apri(const QString& percorsoServer, const QByteArray& percorso);
    // After a failure halfway through a file.
    void Abbandona();

    ConnessioneSsh& connessione_;
    CanaleShell& shell_;
    CanaleSftp canale_;
    RichiesteSftp richieste_;
    quint64 generazione_ = 0; // the channel's, for which richieste_ holds
    qint64 andataRitornoUs_ = -1;
    bool assente_ = false;
};
