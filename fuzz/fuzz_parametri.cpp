// The command line: any argument string is read without a fault, and every value taken is one
// of its words.
#include "startup/Parametri.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

// Reads the bytes as UTF-8 and aborts when host or firm is not a whole word of the input, the form
// is not upper case, or its mode is none of the four names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t dimensione) {
    const QString argomenti =
        QString::fromUtf8(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(dimensione));
    const ParametriRiga parametri = AnalizzaParametri(argomenti);
    const QStringList parole = argomenti.split(QLatin1Char(' '));
    // An empty value counts as taken; any other must equal one space-split word, so for "a b" only
    // "a" or "b" pass.
    const auto presa = [&](const QString& valore) {
        return valore.isEmpty() || parole.contains(valore);
    };
    if (!presa(parametri.ParametroHost) || !presa(parametri.ParametroDitta) ||
        parametri.Forma != parametri.Forma.toUpper()) {
        std::abort();
    }
    // An empty mode is let through.
    const QString modalita = ModalitaDaForma(parametri.Forma);
    if (!modalita.isEmpty() && modalita != QLatin1String("BONIFICI") &&
        modalita != QLatin1String("RIBAPASSIVE") && modalita != QLatin1String("RIBAATTIVE") &&
        modalita != QLatin1String("COPIALIBERA")) {
        std::abort();
    }
    return 0;
}
