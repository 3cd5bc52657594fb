#include "startup/Parametri.h"

#include <QStringList>

ParametriRiga AnalizzaParametri(const QString& argomenti) {
    ParametriRiga parametri;
    const QStringList parole =
        argomenti.isEmpty() ? QStringList() : argomenti.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < parole.size(); ++i) {
        const QString parola = parole.at(i).toUpper();
        // The value is examined again as a word of its own at the next step.
        const QString valore = i + 1 < parole.size() ? parole.at(i + 1) : QString();
        if (parola == QLatin1String("-H")) {
            parametri.ParametroHost = valore;
        } else if (parola == QLatin1String("-C")) {
            parametri.ParametroDitta = valore;
        } else if (parola == QLatin1String("-F")) {
            parametri.Forma = valore.toUpper();
        }
    }
    return parametri;
}

QString ModalitaDaForma(const QString& forma) {
    if (forma.isEmpty() || forma == QLatin1String("B")) {
        return QStringLiteral("BONIFICI");
    }
    if (forma == QLatin1String("RP")) {
        return QStringLiteral("RIBAPASSIVE");
    }
    if (forma == QLatin1String("RA")) {
        return QStringLiteral("RIBAATTIVE");
    }
    if (forma == QLatin1String("L")) {
        return QStringLiteral("COPIALIBERA");
    }
    return {};
}
