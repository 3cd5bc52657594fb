#include "server/CodificaNomi.h"

#include <QMutex>
#include <QSet>
#include <algorithm>
#include <array>

namespace {
// Names met in the single-byte code (Windows-1252) that differ from their UTF-8 form: only those
// that hold a non-ASCII character. Process-wide, like the remote host.
QSet<QString>& NomiLatin1() {
    static QSet<QString> nomi;
    return nomi;
}
QMutex& Guardia() {
    static QMutex guardia;
    return guardia;
}

// Windows-1252 from 0x80 to 0x9F, where Latin-1 has only invisible control characters: older
// servers wrote the euro sign and the typographic quotes there. The five bytes that
// Windows-1252 leaves free stay control characters, which no copy takes as a name.
constexpr std::array<char16_t, 32> windows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DaWindows1252(const QByteArray& byte) {
    QString testo(byte.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < byte.size(); ++i) {
        const auto b = static_cast<unsigned char>(byte[i]);
        testo[i] = b >= 0x80 && b < 0xA0 ? QChar(windows1252.at(b - 0x80)) : QChar(b);
    }
    return testo;
}

QByteArray VersoWindows1252(const QString& testo) {
    QByteArray byte(testo.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < testo.size(); ++i) {
        const char16_t c = testo[i].unicode();
        const auto* trovato = std::find(windows1252.begin(), windows1252.end(), c);
        byte[i] = static_cast<char>(
            trovato != windows1252.end() ? 0x80 + (trovato - windows1252.begin()) : c);
    }
    return byte;
}
} // namespace

QString DecodificaRigaServer(const QByteArray& riga) {
    // Valid UTF-8 comes back to the same bytes; invalid bytes would turn into U+FFFD.
    QString testo = QString::fromUtf8(riga);
    if (testo.toUtf8() == riga) {
        return testo;
    }
    testo = DaWindows1252(riga);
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
            codificato += latin1[inizio] ? VersoWindows1252(pezzo) : pezzo.toUtf8();
            inizio = i;
        }
    }
    return codificato;
}
