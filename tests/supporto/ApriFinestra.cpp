/*
 * Loads the transfer window for a test and shows it, then waits until the platform reports it
 * exposed; false or null when it never is.
 */
#include "supporto/ApriFinestra.h"

#include "transfer_window/FormCopia.h"

bool MostraFinestra(FormCopia& form) {
    form.CaricaFinestra();
    form.show();
    return QTest::qWaitForWindowExposed(&form);
}

std::unique_ptr<FormCopia> ApriFinestra(const Servizi& servizi, const QString& host,
                                        const QString& ditta, const QString& modalita) {
    auto form = std::make_unique<FormCopia>(servizi);
    form->HostIP = host;
    form->CodiceDitta = ditta;
    form->FormOpzione = modalita;
    if (!MostraFinestra(*form)) {
        return nullptr;
    }
    return form;
}
