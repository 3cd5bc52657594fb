/*
 * Shows the two SSH prompts as Qt dialogs owned by whatever window is active. The first is a
 * yes/no question on a server key not yet known. The second is a text prompt whose answer comes
 * back through the risposta out-parameter, while the return value says whether the user went
 * ahead.
 */
#include "transfer_window/RichiesteAccessoQt.h"

#include "transfer_window/Servizi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

bool RichiesteAccessoQt::AccettaChiaveSconosciuta(const QString& server, const QString& tipoChiave,
                                                  const QString& impronta) {
    QMessageBox domanda(
        QMessageBox::Question, TitoloApplicazione(),
        QStringLiteral("Il server %1 non è ancora conosciuto su questo PC.\n\n"
                       "Impronta della sua chiave %2:\n%3\n\n"
                       "Confrontarla con quella comunicata dall'amministratore del server. "
                       "Fidarsi di questo server e ricordarne la chiave?")
            .arg(server, tipoChiave, impronta),
        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // No is the default, so pressing Enter without reading does not trust an unknown key.
    domanda.setDefaultButton(QMessageBox::No);
    domanda.button(QMessageBox::Yes)->setText(QStringLiteral("Sì, fidati"));
    domanda.button(QMessageBox::No)->setText(QStringLiteral("No"));
    // Anything but the Yes button, including closing the box, refuses the key.
    return domanda.exec() == QMessageBox::Yes;
}

bool RichiesteAccessoQt::ChiediRisposta(const QString& server, const QString& domanda,
                                        bool visibile, QString& risposta) {
    QInputDialog finestra(QApplication::activeWindow());
    finestra.setWindowTitle(TitoloApplicazione() + QStringLiteral(" - accesso a ") + server);
    finestra.setLabelText(domanda);
    // visibile false masks the typing, as for a password.
    finestra.setTextEchoMode(visibile ? QLineEdit::Normal : QLineEdit::Password);
    finestra.setOkButtonText(QStringLiteral("Accedi"));
    finestra.setCancelButtonText(QStringLiteral("Annulla"));
    // On Cancel or close, risposta is left untouched and the caller gets false.
    if (finestra.exec() != QDialog::Accepted) {
        return false;
    }
    risposta = finestra.textValue();
    // The line edit's text is replaced by as many spaces before the dialog goes away; risposta
    // keeps the answer already taken.
    finestra.setTextValue(QString(risposta.size(), QLatin1Char(' ')));
    return true;
}
