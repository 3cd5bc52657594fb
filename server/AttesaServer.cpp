#include "server/AttesaServer.h"

#include "server/EsitoAzione.h"

namespace {
// Each thread waits for its own servers and tells its own watcher.
AttesaServer*& Corrente() {
    thread_local AttesaServer* osservatore = nullptr;
    return osservatore;
}
} // namespace

namespace Attesa {

Osservatore::Osservatore(AttesaServer* osservatore) : precedente_(Corrente()) {
    Corrente() = osservatore;
}

Osservatore::~Osservatore() {
    Corrente() = precedente_;
}

InCorso::InCorso(const QString& cosa) : osservatore_(Corrente()) {
    if (osservatore_) {
        osservatore_->Inizia(cosa);
    }
}

InCorso::~InCorso() {
    // The wait ends with the watcher that saw it begin.
    if (osservatore_) {
        osservatore_->Finisci();
    }
}

void InCorso::Verifica() {
    if (!Continua()) {
        throw Annullata();
    }
}

bool Continua() {
    if (EsitoAzione::Interrotta()) {
        return false;
    }
    if (Corrente() && !Corrente()->Continua()) {
        EsitoAzione::SegnaInterrotta();
        return false;
    }
    return true;
}

ErroreServer Annullata() {
    return ErroreServer(QStringLiteral("Operazione annullata dall'utente."),
                        ErroreServer::Tipo::Annullato);
}

} // namespace Attesa
