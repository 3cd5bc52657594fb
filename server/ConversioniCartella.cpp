/*
 * Turns server folder names into the dates and times shown for them and back, each by joining
 * two-character pieces taken at fixed positions.
 */
#include "server/ConversioniCartella.h"

namespace {
// Characters p to p+1, counted from 1; what lies past the end is dropped.
QString Coppia(const QString& testo, qsizetype p) {
    return testo.mid(p - 1, 2);
}
} // namespace

QString DataDaCartella(const QString& cartella) {
    // For "240315", the pieces at 5, 3 and 1 give "15/03/24".
    return Coppia(cartella, 5) + QLatin1Char('/') + Coppia(cartella, 3) + QLatin1Char('/') +
           Coppia(cartella, 1);
}

QString CartellaDaData(const QString& data) {
    // Reverses it: "15/03/24" gives "240315/", with the trailing slash.
    return Coppia(data, 7) + Coppia(data, 4) + Coppia(data, 1) + QLatin1Char('/');
}

QString OraDaCartella(const QString& cartella) {
    return Coppia(cartella, 1) + QLatin1Char(':') + Coppia(cartella, 3) + QLatin1Char(':') +
           Coppia(cartella, 5);
}

QString CartellaDaOra(const QString& ora) {
    return Coppia(ora, 1) + Coppia(ora, 4) + Coppia(ora, 7) + QLatin1Char('/');
}
