#include "paths/DividiPercorso.h"

// By value on purpose: the caller may pass its cartella or file as the path itself.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void DividiPercorso(QString percorso, QString& cartella, QString& file) {
    // The length and the scan position are 16-bit counts: a path longer than that is left
    // unsplit, as one without a separator.
    if (percorso.size() > 32767) {
        return;
    }
    const qsizetype n = percorso.size();
    qsizetype i = n;
    while (i >= 1) {
        const QChar c = percorso.at(i - 1);
        if (c == QLatin1Char('\\') || c == QLatin1Char('/')) {
            break;
        }
        --i;
    }
    if (i >= 2) {
        cartella = percorso.left(i);
        file = percorso.mid(i);
    }
}
