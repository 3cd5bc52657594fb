// A server's SFTP replies: any bytes are cut into packets and read without a fault, a reply
// that is read holds only what fits in its packet, and a reply is taken for a request only when
// it can answer it.
#include "server/sftp/PacchettoSftp.h"
#include "server/sftp/RichiesteSftp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t dimensione) {
    const auto* inizio = reinterpret_cast<const char*>(dati);
    const auto totale = static_cast<qsizetype>(dimensione);
    // A few requests of every kind wait, as on a channel in use.
    RichiesteSftp richieste;
    for (const sftp::Tipo tipo : {sftp::Stat, sftp::Open, sftp::Read, sftp::Fstat, sftp::Close,
                                  sftp::Realpath, sftp::Read}) {
        RichiesteSftp::Richiesta richiesta;
        richiesta.tipo = tipo;
        richiesta.lunghezza = 64;
        richieste.Nuova(richiesta);
    }
    qsizetype letti = 0;
    while (letti < totale) {
        const sftp::Cornice cornice =
            sftp::MisuraPacchetto(inizio + letti, totale - letti, sftp::pacchettoMassimo);
        if (cornice.esito != sftp::Cornice::Esito::Intero) {
            if (cornice.esito == sftp::Cornice::Esito::Rotto && cornice.motivo.isEmpty()) {
                std::abort();
            }
            break;
        }
        if (cornice.lunghezza < 9 || cornice.lunghezza > totale - letti) {
            std::abort();
        }
        const char* pacchetto = inizio + letti + 4;
        const qsizetype lunghezza = cornice.lunghezza - 4;
        QString motivo;
        const auto risposta = sftp::LeggiRisposta(pacchetto, lunghezza, motivo);
        if (!risposta && motivo.isEmpty()) {
            std::abort();
        }
        if (risposta && risposta->tipo == sftp::Data &&
            (risposta->quanti < 0 || risposta->dati < pacchetto ||
             risposta->dati + risposta->quanti > pacchetto + lunghezza)) {
            std::abort();
        }
        if (risposta && risposta->handle.size() > sftp::handleMassimo) {
            std::abort();
        }
        if (risposta) {
            QString perche;
            const auto richiesta = richieste.Prendi(*risposta, perche);
            if (!richiesta && perche.isEmpty()) {
                std::abort();
            }
            if (richiesta && risposta->tipo == sftp::Data &&
                risposta->quanti > richiesta->lunghezza) {
                std::abort();
            }
        }
        letti += cornice.lunghezza;
    }
    return 0;
}
