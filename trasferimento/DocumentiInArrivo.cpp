/*
 * Announces the transfer's documents to the server on construction. Concludi withdraws the
 * announcement by announcing an empty list, then writes the journal to disk. The destructor calls
 * Concludi too, and only the first call does anything.
 */
#include "trasferimento/DocumentiInArrivo.h"

#include "registro/RegistroCopie.h"

DocumentiInArrivo::DocumentiInArrivo(RemoteHost& remoteHost, QString host,
                                     const QList<DocumentoPreannunciato>& documenti,
                                     RegistroCopie& registro)
    : remoteHost_(remoteHost), host_(std::move(host)), registro_(registro) {
    remoteHost_.Preannuncia(host_, documenti);
}

DocumentiInArrivo::~DocumentiInArrivo() {
    Concludi();
}

std::optional<QString> DocumentiInArrivo::Concludi() {
    if (concluso_) {
        return std::nullopt;
    }
    concluso_ = true;
    remoteHost_.Preannuncia(host_, {});
    return registro_.ScriviSulDisco();
}
