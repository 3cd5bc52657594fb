#pragma once

#include "server/ErroreServer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Progress of a fetch: bytes so far and total (negative while the total is not known yet);
// returning false asks the fetch to stop, which removes what it wrote.
using AvanzamentoFetch = std::function<bool(qint64 fatti, qint64 totale)>;

// A document of a transfer: where it is on the server and where its copy goes on the PC.
struct DocumentoPreannunciato {
    QString percorsoServer;
    QString percorsoLocale;
};

// What a fetch landed on the PC, for the journal of copies.
struct DocumentoCopiato {
    QString indirizzo; // the server's address that the connection reached; empty if not known
    qint64 dimensione = 0;
    QDateTime modificaServer; // invalid when the server did not say
    quint32 crc = 0;          // POSIX cksum of the bytes
};

// Runs command lines on the server and copies server files to the PC. Every call names the
// server by the text given after -h; a failure raises ErroreServer.
//
// Calls are made on behalf of a user's action (EsitoAzione: one click, one set-up, one
// transfer). When a connection to a server fails within an action (unreachable, login refused,
// key declined: ErroreServer::Tipo::Connessione or Annullato), every later call of the same
// action to that server fails at once with the same error, with no new attempt and no new
// prompt; the next action tries again. A connection that worked and dropped is reopened once
// within the call that found it dropped. Outside any action nothing is remembered.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;

    // Returns only when the command has finished on the server.
    virtual void RunCommand(const QString& host, const QString& commandLine) = 0;

    // Writes the server file's bytes to localPath, replacing a file of that name only once the
    // copy is complete. uscita is reserved for the component and ignored by every caller.
    virtual void FetchFile(const QString& host, const QString& serverPath, const QString& localPath,
                           QString& uscita, const AvanzamentoFetch& avanzamento = {}) = 0;

    // Calls that belong together, such as one listing: until ChiudiGruppo a command may return
    // before it has run, since only the group's later calls, which run after it in order, can
    // see its effect. After ChiudiGruppo the server runs what is left of the group before any
    // later call.
    virtual void IniziaGruppo(const QString& host) { Q_UNUSED(host); }
    virtual void ChiudiGruppo(const QString& host) { Q_UNUSED(host); }

    // A folder of the program's own on the server for the files of its listings, the same for
    // the whole run: private to the login, under a name nobody can guess. The listing makes it
    // when it is not there and refuses one that is not its own; the component removes it when
    // its connection to the server ends. Empty: the component keeps none, and each listing
    // makes and removes a folder of its own.
    virtual QString CartellaPrivata(const QString& host) {
        Q_UNUSED(host);
        return {};
    }
    // The private folder's name is taken on the server by something not of ours: a new name
    // nobody can guess for the rest of the run, which CartellaPrivata gives from now on. Empty
    // when the component keeps none.
    virtual QString AltraCartellaPrivata(const QString& host) {
        Q_UNUSED(host);
        return {};
    }

    // The documents that the next fetches from this server will ask for, in this order. The
    // component may start on them ahead (requests on their way, the server's checksums), but a
    // document lands only within its own FetchFile. A fetch of anything else, a failed fetch or
    // a new announcement (an empty one too) drops what was started for the rest, and nothing
    // of it stays on the PC. The documents that landed are on the disk, their names included,
    // once the last of them is fetched or the announcement is dropped: the names of a series go
    // to the disk together.
    virtual void Preannuncia(const QString& host, const QList<DocumentoPreannunciato>& documenti) {
        Q_UNUSED(host);
        Q_UNUSED(documenti);
    }

    // What the last fetch from this server landed, once it returned; nothing after a failed one
    // or when the component does not say.
    virtual std::optional<DocumentoCopiato> UltimaCopia(const QString& host) const {
        Q_UNUSED(host);
        return std::nullopt;
    }
};
