#pragma once

#include "registro/RigaRegistro.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class AvanzamentoTrasferimento;
class RegistroCopie;
class RemoteHost;

// A document to copy: its path on the server and the name its copy takes on the PC.
struct DocumentoDaCopiare {
    QString percorsoServer;
    QString nome;
};

// How a transfer ended.
struct EsitoTrasferimento {
    bool completo = false;
    // What the user must read when it is not complete (a failure, a name that cannot be a file
    // on this PC, a cancel).
    std::optional<QString> messaggio;
    // The indexes of the documents that landed, in order.
    std::vector<int> copiati;
    // Why the journal of copies could not be written, if it could not: the copies stand.
    std::optional<QString> erroreRegistro;
};

// The copy of a list of server documents into one folder of the PC, one after the other in list
// order; the first failure ends it and keeps what was copied before it. A cancel stops it before
// the next document, or inside the current one, whose partial copy the fetch removes. Every
// document that lands gets its line in the journal of copies. No window here: the caller shows
// the progress and the message.
class Trasferimento final {
    Q_DISABLE_COPY_MOVE(Trasferimento)

public:
    // rigaBase: the journal's cells that every line of the transfer shares (the server as the
    // user named it, the company, the mode); adesso: the clock of the lines.
    Trasferimento(RemoteHost& remoteHost, RegistroCopie& registro, RigaRegistro rigaBase,
                  std::function<QDateTime()> adesso);

    EsitoTrasferimento CopiaDocumenti(const std::vector<DocumentoDaCopiare>& documenti,
                                      const QString& cartellaDestinazione,
                                      AvanzamentoTrasferimento& avanzamento);

private:
    // The journal's line of a document that has its final name.
    void RegistraCopia(const QString& percorsoServer, const QString& percorsoLocale,
                       EsitoTrasferimento& esito);

    RemoteHost& remoteHost_;
    RegistroCopie& registro_;
    RigaRegistro rigaBase_;
    std::function<QDateTime()> adesso_;
};
