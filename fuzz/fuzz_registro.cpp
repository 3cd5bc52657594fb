// The journal of copies as a user's spreadsheet may leave it: any bytes are read without a
// fault, every line that the reader takes, written again, reads back as the same line, and the
// end of the whole lines never falls before one of them.
#include "registro/LettoreRegistro.h"
#include "registro/RigaRegistro.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t dimensione) {
    const QByteArray contenuto(reinterpret_cast<const char*>(dati),
                               static_cast<qsizetype>(dimensione));
    LettoreRegistro lettore(contenuto);
    qsizetype fine = 0;
    while (lettore.Prossima()) {
        // Lines come in file order, each after the one before.
        if (lettore.Inizio() < fine || lettore.Fine() <= lettore.Inizio()) {
            std::abort();
        }
        fine = lettore.Fine();
        const RigaRegistro riga = lettore.Riga();
        const QByteArray scritta = RigaCsv(riga);
        LettoreRegistro dinuovo(scritta);
        if (!dinuovo.Prossima() || !(dinuovo.Riga() == riga) || dinuovo.Fine() != scritta.size() ||
            dinuovo.Prossima()) {
            std::abort();
        }
    }
    // What a line cut short is cut back to: never before a line of ours, always just after a
    // line end (or the start).
    const qsizetype intere = LettoreRegistro::FineRigheIntere(contenuto);
    if (intere < fine || intere > contenuto.size() ||
        (intere > 0 && contenuto[intere - 1] != '\n')) {
        std::abort();
    }
    return 0;
}
