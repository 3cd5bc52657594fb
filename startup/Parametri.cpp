/*
 * Turns the argument string into option values, and an -f code into a mode name taken from the
 * table of all modes.
 */
#include "startup/Parametri.h"

#include "trasferimento/Modalita.h"

#include <QStringList>

ParametriRiga AnalizzaParametri(const QString& argomenti) {
    ParametriRiga parametri;
    const QStringList parole =
        argomenti.isEmpty() ? QStringList() : argomenti.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < parole.size(); ++i) {
        const QString parola = parole.at(i).toUpper();
        // The value is examined again as a word of its own at the next step.
        const QString valore = i + 1 < parole.size() ? parole.at(i + 1) : QString();
        // A repeated option keeps its last value.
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
    if (forma.isEmpty()) {
        return NomeModalita(Modo::Bonifici);
    }
    for (const Modalita& modalita : TutteLeModalita()) {
        // Compared case-sensitively: the code reaches here already upper-cased by
        // AnalizzaParametri.
        if (forma == QLatin1String(modalita.codice)) {
            return QLatin1String(modalita.formOpzione);
        }
    }
    return {};
}
