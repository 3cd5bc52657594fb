#pragma once

#include "server/AttesaServer.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>

class QProgressDialog;
class QWidget;

// The small window of a wait for the server that lasts longer than about a second: what the
// program waits for (connecting, listing a folder) and "Annulla", which ends the wait. Until it
// shows, the window behind takes no input, as during every server call; once shown, it is
// modal to that window and the only input that the program takes until the wait is over.
class FinestraAttesa final : public AttesaServer {
    Q_DISABLE_COPY_MOVE(FinestraAttesa)

public:
    explicit FinestraAttesa(QWidget* finestra);
    ~FinestraAttesa() override;

    void Inizia(const QString& cosa) override;
    bool Continua() override;
    void Finisci() override;

    // How long a wait lasts before the window shows.
    static int millisecondiPrimaDiMostrare;

private:
    QString Testo() const;

    QWidget* finestra_;
    // What each wait in progress is for, the outermost first.
    QStringList attese_;
    bool annullata_ = false;
    QElapsedTimer inizio_;
    QElapsedTimer ultimoGiro_;
    std::unique_ptr<QProgressDialog> dialogo_;
};

// The modal dialog of a long wait, which a transfer's progress shows too: the application's
// title, a bar, "Annulla" (also Esc and the close button), modal to finestra; shown at once.
std::unique_ptr<QProgressDialog> CreaDialogoAttesa(QWidget* finestra,
                                                   const QString& nomeAccessibile);

// What the innermost wait that says it is for ("Collegamento al server …"), or the empty text.
QString AttesaPiuInterna(const QStringList& attese);
