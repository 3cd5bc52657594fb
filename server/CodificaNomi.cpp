#include "server/CodificaNomi.h"

#include <QMutex>
#include <QSet>

namespace {
// Names met as Latin-1 that differ from their UTF-8 form: only those that hold a non-ASCII
// character. Process-wide, like the remote host.
QSet<QString>& NomiLatin1() {
    static QSet<QString> nomi;
    return nomi;
}
QMutex& Guardia() {
    static QMutex guardia;
    return guardia;
}
} // namespace

QString DecodificaRigaServer(const QByteArray& riga) {
    // Valid UTF-8 comes back to the same bytes; invalid bytes would turn into U+FFFD.
    QString testo = QString::fromUtf8(riga);
    if (testo.toUtf8() == riga) {
        return testo;
    }
    testo = QString::fromLatin1(riga);
    const QMutexLocker blocco(&Guardia());
    NomiLatin1().insert(testo);
    // A folder's line ends with "/": the name itself is what later paths hold.
    if (testo.endsWith(QLatin1Char('/'))) {
        NomiLatin1().insert(testo.chopped(1));
    }
    return testo;
}

QByteArray CodificaPerServer(const QString& testo) {
    bool soloAscii = true;
    for (const QChar c : testo) {
        if (c.unicode() >= 0x80) {
            soloAscii = false;
            break;
        }
    }
    if (soloAscii) {
        return testo.toUtf8();
    }
    // Mark the spans that hold a Latin-1 name, longest names first, then encode piece by piece.
    QList<bool> latin1(testo.size(), false);
    {
        const QMutexLocker blocco(&Guardia());
        QList<QString> nomi(NomiLatin1().cbegin(), NomiLatin1().cend());
        std::sort(nomi.begin(), nomi.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& nome : nomi) {
            for (qsizetype i = testo.indexOf(nome); i >= 0; i = testo.indexOf(nome, i + 1)) {
                for (qsizetype k = i; k < i + nome.size(); ++k) {
                    latin1[k] = true;
                }
            }
        }
    }
    QByteArray codificato;
    qsizetype inizio = 0;
    for (qsizetype i = 1; i <= testo.size(); ++i) {
        if (i == testo.size() || latin1[i] != latin1[inizio]) {
            const QString pezzo = testo.mid(inizio, i - inizio);
            codificato += latin1[inizio] ? pezzo.toLatin1() : pezzo.toUtf8();
            inizio = i;
        }
    }
    return codificato;
}
