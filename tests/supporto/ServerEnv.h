#pragma once

// What scripts/server-test.sh prints about the server it started (PORTA=…, CHIAVE=…); read by
// the tests and by the bench tools.
#include <QFile>
#include <QString>
#include <QTextStream>
#include <map>

inline std::map<QString, QString> LeggiEnv(const QString& percorso) {
    std::map<QString, QString> valori;
    QFile file(percorso);
    file.open(QIODevice::ReadOnly);
    QTextStream testo(&file);
    while (!testo.atEnd()) {
        const QString riga = testo.readLine();
        valori[riga.section(QLatin1Char('='), 0, 0)] = riga.section(QLatin1Char('='), 1);
    }
    return valori;
}
