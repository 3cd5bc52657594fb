#pragma once

#include "server/RemoteHost.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

// The progress of a transfer that lasts longer than about a second, however large or small its
// documents: which document, how many of how many, the bytes. The dialog is modal to the window,
// and its Cancel is the only input that the transfer takes meanwhile; it is looked at when each
// document begins and whenever the fetch reports.
class ProgressoTrasferimento final {
    Q_DISABLE_COPY_MOVE(ProgressoTrasferimento)

public:
    ProgressoTrasferimento(QWidget* finestra, int documenti);
    ~ProgressoTrasferimento();

    // The document with that index begins; the ones before it are copied.
    void IniziaDocumento(int indice, const QString& nome);
    // What the fetch reports to; it answers false once the user has cancelled.
    AvanzamentoFetch Avanzamento();
    bool Annullato() const { return annullato_; }
    void Chiudi();

    // How long a transfer runs before the dialog shows (tests set it to 0).
    static int millisecondiPrimaDiMostrare;

private:
    // subito: shown and the Cancel looked at even right after the last time.
    bool Aggiorna(qint64 fatti, qint64 totale, bool subito = false);
    void CreaDialogo();

    QWidget* finestra_;
    int documenti_;
    int indice_ = 0;
    QString nome_;
    // Bytes of the documents before the current one, and of the current one so far.
    qint64 byteCopiati_ = 0;
    qint64 byteDocumento_ = 0;
    bool annullato_ = false;
    QElapsedTimer inizio_;
    QElapsedTimer ultimoAggiornamento_;
    std::unique_ptr<QProgressDialog> dialogo_;
};
