#pragma once

// The transfer window as the platform shows it, for the tests that drive it on screen.
#include <QString>
#include <QTest>
#include <memory>

class FormCopia;
struct Servizi;

// The set-up as one user action, then on screen; false when the window never showed.
bool MostraFinestra(FormCopia& form);

// A new window for that server, company and mode, shown; null when it never showed.
std::unique_ptr<FormCopia> ApriFinestra(const Servizi& servizi, const QString& host,
                                        const QString& ditta, const QString& modalita);

// Declares `nome`, the window that ApriFinestra opens with the other arguments, and ends the
// calling test function as failed when it never showed: a QVERIFY inside a helper would return
// from the helper alone, and the test would go on to use a window that is not there.
#define APRI_FINESTRA(nome, ...)                                                                   \
    const std::unique_ptr<FormCopia> nome = ApriFinestra(__VA_ARGS__);                             \
    QVERIFY2(nome != nullptr, "La finestra di copia non si è mostrata")
