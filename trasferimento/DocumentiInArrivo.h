#pragma once

#include "server/RemoteHost.h"

#include <QList>
#include <QString>
#include <optional>

class RegistroCopie;

// The documents of a transfer announced to the server, which may start on them ahead of their
// turn; whatever it started for the ones that the transfer does not reach (a failure, a cancel)
// goes when the transfer ends.
class DocumentiInArrivo final {
    Q_DISABLE_COPY_MOVE(DocumentiInArrivo)

public:
    DocumentiInArrivo(RemoteHost& remoteHost, QString host,
                      const QList<DocumentoPreannunciato>& documenti, RegistroCopie& registro);
    ~DocumentiInArrivo();

    // What was copied is on the disk, names and journal lines included, before the user hears
    // of it. The reason when the journal's lines could not reach the disk.
    std::optional<QString> Concludi();

private:
    RemoteHost& remoteHost_;
    QString host_;
    RegistroCopie& registro_;
    bool concluso_ = false;
};
