/*
 * Turns a journal entry into one CSV line: the date, five text cells guarded and quoted by
 * CellaTesto, then size, server time and CRC left empty when unknown, and the local path last.
 */
#include "registro/RigaRegistro.h"

#include <QStringView>

namespace {

// What a spreadsheet would read as the start of a formula, and the guard itself.
bool IniziaComeFormula(const QString& testo) {
    return !testo.isEmpty() && QStringView(u"=+-@\t\r'").contains(testo.front());
}

QByteArray CellaTesto(const QString& testo) {
    // The guard goes on before quoting, so "=1;2" becomes "'=1;2" and then, for its ";", is
    // wrapped in quotes.
    QByteArray cella = (IniziaComeFormula(testo) ? QStringLiteral("'") + testo : testo).toUtf8();
    if (cella.contains(';') || cella.contains('"') || cella.contains('\r') ||
        cella.contains('\n')) {
        // Inner quotes are doubled before wrapping, so a"b is written as "a""b".
        cella.replace('"', QByteArrayLiteral("\"\""));
        cella = '"' + cella + '"';
    }
    return cella;
}

} // namespace

QByteArray IntestazioneRegistro() {
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           QStringLiteral("Data e ora della copia;Server;Indirizzo del server;Ditta;Modalità;"
                          "Documento sul server;Dimensione (byte);Modificato sul server il;"
                          "CRC (cksum);Copia sul PC\r\n")
               .toUtf8();
}

QString TestoDataOra(const QDateTime& quando) {
    return quando.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QByteArray RigaCsv(const RigaRegistro& riga) {
    QByteArray testo = TestoDataOra(riga.quando).toUtf8();
    for (const QString* cella :
         {&riga.server, &riga.indirizzo, &riga.ditta, &riga.modalita, &riga.percorsoServer}) {
        testo += ';' + CellaTesto(*cella);
    }
    testo += ';';
    // A size of -1 means not known: the cell stays empty, but its ";" still keeps all ten columns
    // in place.
    if (riga.dimensione >= 0) {
        testo += QByteArray::number(riga.dimensione);
    }
    testo += ';';
    if (riga.modificaServer.isValid()) {
        testo += TestoDataOra(riga.modificaServer).toUtf8();
    }
    testo += ';';
    if (riga.crc) {
        testo += QByteArray::number(*riga.crc);
    }
    testo += ';' + CellaTesto(riga.percorsoLocale) + "\r\n";
    return testo;
}
