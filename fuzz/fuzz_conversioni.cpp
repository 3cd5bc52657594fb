// The folder name conversions: any text gives a result of the fixed shape, and a folder name of
// six characters comes back from its display unchanged.
#include "server/ConversioniCartella.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t dimensione) {
    const QString testo =
        QString::fromUtf8(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(dimensione));
    const QString data = DataDaCartella(testo);
    const QString ora = OraDaCartella(testo);
    const QString cartellaData = CartellaDaData(testo);
    const QString cartellaOra = CartellaDaOra(testo);
    if (data.size() > 8 || ora.size() > 8 || cartellaData.size() > 7 || cartellaOra.size() > 7 ||
        data.count(QLatin1Char('/')) < 2 || !cartellaData.endsWith(QLatin1Char('/')) ||
        !cartellaOra.endsWith(QLatin1Char('/'))) {
        std::abort();
    }
    if (testo.size() >= 6) {
        const QString nome = testo.left(6);
        if (CartellaDaData(DataDaCartella(nome)) != nome + QLatin1Char('/') ||
            CartellaDaOra(OraDaCartella(nome)) != nome + QLatin1Char('/')) {
            std::abort();
        }
    }
    return 0;
}
