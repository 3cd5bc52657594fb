#pragma once

#include <QString>

// What the command line says: the -f code upper-cased, the -h and -c words as typed.
struct ParametriRiga {
    QString Forma;
    QString ParametroHost;
    QString ParametroDitta;
};

// Reads an argument string as the start-up does: words split at every single blank, option
// words -h, -c, -f compared case-blind, each taking the next word (the empty text when it is the
// last word).
ParametriRiga AnalizzaParametri(const QString& argomenti);

// The mode name for an -f code ("B" or empty: "BONIFICI"), or the empty text for no mode.
QString ModalitaDaForma(const QString& forma);
