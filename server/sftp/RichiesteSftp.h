#pragma once

#include "server/sftp/PacchettoSftp.h"

#include <QString>
#include <map>
#include <optional>

// The requests on their way to an SFTP server, by number: each reply is taken for the request
// that it answers, once, and only when its type can answer it.
class RichiesteSftp final {
public:
    struct Richiesta {
        sftp::Tipo tipo = sftp::Stat;
        qsizetype documento = 0; // whose request it is, for the caller
        quint64 posizione = 0;   // a read's offset and length
        quint32 lunghezza = 0;
    };

    // The number for a new request, which waits from now on.
    quint32 Nuova(const Richiesta& richiesta);
    // The request that the reply answers, no longer waiting. Nothing when no request waits
    // under its number (one never sent, or answered already), when its type cannot answer
    // that request, or when it brings more bytes than the read asked for; motivo then says
    // which.
    std::optional<Richiesta> Prendi(const sftp::Risposta& risposta, QString& motivo);
    bool Vuota() const { return inVolo_.empty(); }
    qsizetype Quante() const { return static_cast<qsizetype>(inVolo_.size()); }
    // Nothing waits any more: the channel that carried them is gone.
    void Dimentica() { inVolo_.clear(); }

private:
    quint32 ultimoId_ = 0;
    std::map<quint32, Richiesta> inVolo_;
};
