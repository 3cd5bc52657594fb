#pragma once

#include "transfer_window/Servizi.h"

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

// The start-up object: reads the command line, opens the transfer window modally in the chosen
// mode and ends when it is closed. Its own window is never displayed.
class FormMenu final {
    Q_DISABLE_COPY_MOVE(FormMenu)

public:
    FormMenu(QString argomenti, const Servizi& servizi);

    // The load step: the whole start-up.
    void Form_Load();

    QString Forma;

private:
    void LeggiParametri();

    QString argomenti_;
    Servizi servizi_;
    QString ParametroHost;
    QString ParametroDitta;
};
