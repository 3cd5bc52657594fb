/*
 * Starts the program: parses the argument string into a mode code, host and company, turns the
 * code into a mode name and shows the transfer window with them, returning once Visualizza
 * returns.
 */
#include "startup/FormMenu.h"

#include "transfer_window/FormCopia.h"

FormMenu::FormMenu(QString argomenti, const Servizi& servizi)
    : argomenti_(std::move(argomenti)), servizi_(servizi) {}

void FormMenu::LeggiParametri() {
    const ParametriRiga parametri = AnalizzaParametri(argomenti_);
    Forma = parametri.Forma;
    ParametroHost = parametri.ParametroHost;
    ParametroDitta = parametri.ParametroDitta;
}

void FormMenu::Form_Load() {
    LeggiParametri();
    // No -f word, or -f as the last word, means the "B" mode.
    if (Forma.isEmpty()) {
        Forma = QStringLiteral("B");
    }
    const QString modalita = ModalitaDaForma(Forma);
    // An unknown code opens no window: the program ends without a word.
    if (modalita.isEmpty()) {
        return;
    }
    FormCopia formCopia(servizi_);
    formCopia.HostIP = ParametroHost;
    formCopia.CodiceDitta = ParametroDitta;
    formCopia.FormOpzione = modalita;
    formCopia.Visualizza();
}
