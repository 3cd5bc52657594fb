#pragma once

#include "server/RemoteHost.h"

#include <QString>

// Who follows a transfer while it runs: told when each document begins, asked whether the user
// cancelled, and given the bytes of each fetch. The window shows it as its progress dialog.
class AvanzamentoTrasferimento {
public:
    virtual ~AvanzamentoTrasferimento() = default;
    // The document with that index begins; the ones before it are copied.
    virtual void IniziaDocumento(int indice, const QString& nome) = 0;
    virtual bool Annullato() const = 0;
    // What the fetch reports to; it answers false once the user has cancelled.
    virtual AvanzamentoFetch Avanzamento() = 0;
};
