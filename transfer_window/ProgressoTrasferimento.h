#pragma once

#include "server/AttesaServer.h"
#include "server/RemoteHost.h"
#include "trasferimento/AvanzamentoTrasferimento.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class QProgressDialog;
class QWidget;

// The progress of a transfer that lasts longer than about a second, however large or small its
// documents: which document, how many of how many, the bytes. The dialog is modal to the window,
// and its Cancel is the only input that the transfer takes meanwhile; it is looked at when each
// document begins, whenever the fetch reports, and throughout every wait for the server during
// the transfer, whose dialog it is (a connection being made shows on its first line).
class ProgressoTrasferimento final : public AttesaServer, public AvanzamentoTrasferimento {
    Q_DISABLE_COPY_MOVE(ProgressoTrasferimento)

public:
    ProgressoTrasferimento(QWidget* finestra, int documenti);
    ~ProgressoTrasferimento() override;

    void Inizia(const QString& cosa) override;
    bool Continua() override;
    void Finisci() override;

    void IniziaDocumento(int indice, const QString& nome) override;
    AvanzamentoFetch Avanzamento() override;
    bool Annullato() const override { return annullato_; }
    void Chiudi();

    // How long a transfer runs before the dialog shows (tests set it to 0).
    static int millisecondiPrimaDiMostrare;
    // The shortest time between two drawings of the dialog.
    static int millisecondiTraDueDisegni;

private:
    // subito: the Cancel looked at even right after the last time (between documents).
    bool Aggiorna(qint64 fatti, qint64 totale, bool subito = false);
    void Disegna(qint64 fatti, qint64 totale);
    void CreaDialogo();

    QWidget* finestra_;
    int documenti_;
    int indice_ = 0;
    QString nome_;
    // Bytes of the documents before the current one, and of the current one so far.
    qint64 byteCopiati_ = 0;
    qint64 byteDocumento_ = 0;
    qint64 totaleDocumento_ = -1;
    // What each wait for the server in progress is for, the outermost first.
    QStringList attese_;
    bool annullato_ = false;
    QElapsedTimer inizio_;
    QElapsedTimer ultimoAggiornamento_;
    std::unique_ptr<QProgressDialog> dialogo_;
    // The drawing that the 50 ms between two drawings held back.
    QTimer disegnoInSospeso_;
};
