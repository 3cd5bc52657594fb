/*
 * Implements the server wait as a stack of nested waits. Inizia pushes a description, Finisci pops
 * one, and Continua, called repeatedly during a wait, decides whether to show the dialog, handles
 * pending events and reports cancellation. The dialog is created only once the outermost wait has
 * run past the delay, and is destroyed when the last wait ends. Its label shows the innermost
 * non-empty description, and a cancellation lasts until a new outermost wait begins.
 */
#include "transfer_window/FinestraAttesa.h"

#include "transfer_window/Servizi.h"

#include <QCoreApplication>
#include <QProgressDialog>

// Shared by every instance and read at each Continua.
int FinestraAttesa::millisecondiPrimaDiMostrare = 1000;

std::unique_ptr<QProgressDialog> CreaDialogoAttesa(QWidget* finestra,
                                                   const QString& nomeAccessibile) {
    auto dialogo = std::make_unique<QProgressDialog>(finestra);
    dialogo->setWindowTitle(TitoloApplicazione());
    dialogo->setAccessibleName(nomeAccessibile);
    dialogo->setWindowModality(Qt::WindowModal);
    dialogo->setCancelButtonText(QStringLiteral("Annulla"));
    // With no minimum duration and no auto close or reset, the dialog appears at once and stays,
    // even at a full bar, until its owner destroys it.
    dialogo->setMinimumDuration(0);
    dialogo->setAutoClose(false);
    dialogo->setAutoReset(false);
    dialogo->setMinimumWidth(420);
    dialogo->show();
    return dialogo;
}

QString AttesaPiuInterna(const QStringList& attese) {
    // Scans from the innermost end, skipping empty descriptions: {"Collegamento al server", ""}
    // gives "Collegamento al server…".
    for (auto cosa = attese.crbegin(); cosa != attese.crend(); ++cosa) {
        if (!cosa->isEmpty()) {
            return *cosa + QStringLiteral("…");
        }
    }
    return {};
}

FinestraAttesa::FinestraAttesa(QWidget* finestra) : finestra_(finestra) {}

FinestraAttesa::~FinestraAttesa() = default;

void FinestraAttesa::Inizia(const QString& cosa) {
    // The second counts from the outermost wait: one listing is one wait, whatever it takes.
    if (attese_.isEmpty()) {
        inizio_.start();
        ultimoGiro_.start();
        annullata_ = false;
    }
    attese_ << cosa;
    if (dialogo_) {
        dialogo_->setLabelText(Testo());
    }
}

QString FinestraAttesa::Testo() const {
    const QString cosa = AttesaPiuInterna(attese_);
    // Used when no wait gave a description.
    return cosa.isEmpty() ? QStringLiteral("Attesa del server…") : cosa;
}

bool FinestraAttesa::Continua() {
    // After a cancellation, or outside any wait, no dialog and no events: only the cancelled state
    // is returned.
    if (annullata_ || attese_.isEmpty()) {
        return !annullata_;
    }
    const bool nuovo = !dialogo_;
    if (nuovo) {
        // Before the delay a call costs only a timer read: with the default 1000, a wait over in
        // 800 ms never shows a dialog.
        if (inizio_.elapsed() < millisecondiPrimaDiMostrare) {
            return true;
        }
        dialogo_ = CreaDialogoAttesa(finestra_, QStringLiteral("Attesa del server"));
        dialogo_->setRange(0, 0); // no measure of how far: a bar that moves
        dialogo_->setLabelText(Testo());
    }
    // Modal: the window behind takes no input while the dialog's events are handled, some 20
    // times a second.
    if (nuovo || ultimoGiro_.elapsed() >= 50) {
        ultimoGiro_.restart();
        QCoreApplication::processEvents();
    }
    // Once cancelled, every later Continua of this wait returns false at the first check without
    // touching the dialog.
    annullata_ = dialogo_->wasCanceled();
    return !annullata_;
}

void FinestraAttesa::Finisci() {
    if (!attese_.isEmpty()) {
        // A Finisci with no wait open changes nothing.
        attese_.removeLast();
    }
    if (attese_.isEmpty()) {
        // Destroying the dialog closes it; the next outermost Inizia restarts both timers and
        // clears the cancellation.
        dialogo_.reset();
    } else if (dialogo_) {
        dialogo_->setLabelText(Testo());
    }
}
