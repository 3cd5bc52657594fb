#pragma once

#include "startup/Parametri.h"
#include "transfer_window/Servizi.h"

#include <QString>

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
