#include "transfer_window/ProgressoTrasferimento.h"

#include "transfer_window/FinestraAttesa.h"
#include "transfer_window/Servizi.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>

int ProgressoTrasferimento::millisecondiPrimaDiMostrare = 1000;
int ProgressoTrasferimento::millisecondiTraDueDisegni = 50;

namespace {
// Sizes as an Italian user reads them: "28 byte", "1,5 MB".
QString Dimensione(qint64 byte) {
    if (byte < 1024) {
        return QStringLiteral("%1 byte").arg(byte);
    }
    const char* unita[] = {"KB", "MB", "GB", "TB"};
    double valore = static_cast<double>(byte) / 1024.0;
    int indice = 0;
    while (valore >= 1024.0 && indice < 3) {
        valore /= 1024.0;
        ++indice;
    }
    return QStringLiteral("%1 %2").arg(QLocale(QLocale::Italian).toString(valore, 'f', 1),
                                       QLatin1String(unita[indice]));
}
} // namespace

ProgressoTrasferimento::ProgressoTrasferimento(QWidget* finestra, int documenti)
    : finestra_(finestra), documenti_(documenti) {
    inizio_.start();
    ultimoAggiornamento_.start();
    disegnoInSospeso_.setSingleShot(true);
    QObject::connect(&disegnoInSospeso_, &QTimer::timeout, [this] {
        if (dialogo_ && !annullato_) {
            Disegna(byteDocumento_, totaleDocumento_);
        }
    });
}

ProgressoTrasferimento::~ProgressoTrasferimento() = default;

void ProgressoTrasferimento::IniziaDocumento(int indice, const QString& nome) {
    byteCopiati_ += byteDocumento_;
    byteDocumento_ = 0;
    totaleDocumento_ = -1;
    indice_ = indice;
    nome_ = nome;
    // Between two documents the dialog always gets its turn: a transfer of many small
    // documents reports little else.
    Aggiorna(0, -1, true);
}

AvanzamentoFetch ProgressoTrasferimento::Avanzamento() {
    return [this](qint64 fatti, qint64 totale) { return Aggiorna(fatti, totale); };
}

void ProgressoTrasferimento::Inizia(const QString& cosa) {
    attese_ << cosa;
}

bool ProgressoTrasferimento::Continua() {
    return Aggiorna(byteDocumento_, totaleDocumento_);
}

void ProgressoTrasferimento::Finisci() {
    if (!attese_.isEmpty()) {
        attese_.removeLast();
    }
}

void ProgressoTrasferimento::CreaDialogo() {
    dialogo_ = CreaDialogoAttesa(finestra_, QStringLiteral("Avanzamento del trasferimento"));
    dialogo_->setRange(0, documenti_ * 1000);
    if (auto* barra = dialogo_->findChild<QProgressBar*>()) {
        barra->setAccessibleName(QStringLiteral("Documenti copiati"));
    }
    QObject::connect(dialogo_.get(), &QProgressDialog::canceled, [this] { annullato_ = true; });
}

bool ProgressoTrasferimento::Aggiorna(qint64 fatti, qint64 totale, bool subito) {
    if (annullato_) {
        return false;
    }
    byteDocumento_ = fatti;
    totaleDocumento_ = totale;
    bool ridisegna = true;
    if (!dialogo_) {
        if (inizio_.elapsed() < millisecondiPrimaDiMostrare) {
            return true;
        }
        CreaDialogo();
    } else {
        // The dialog is drawn again at most every 50 ms, however many documents go by: with
        // a screen reader each change is an event for it. Between documents the events still
        // get their turn, so that a cancel is seen at once.
        ridisegna = ultimoAggiornamento_.elapsed() >= millisecondiTraDueDisegni;
        if (!ridisegna && !subito) {
            return true;
        }
    }
    if (ridisegna) {
        Disegna(fatti, totale);
    } else if (!disegnoInSospeso_.isActive()) {
        // A document that began right after the last drawing still shows within 50 ms, even
        // if nothing else is reported meanwhile.
        disegnoInSospeso_.start(
            static_cast<int>(millisecondiTraDueDisegni - ultimoAggiornamento_.elapsed()));
    }
    // The dialog is modal: the window behind it takes no input while events are processed.
    QCoreApplication::processEvents();
    annullato_ = annullato_ || dialogo_->wasCanceled();
    return !annullato_;
}

void ProgressoTrasferimento::Disegna(qint64 fatti, qint64 totale) {
    disegnoInSospeso_.stop();
    ultimoAggiornamento_.restart();
    // The total is negative while it is not known: before the first report, and through the
    // server's shell, which learns the size only at the end.
    const QString byte =
        totale < 0 ? Dimensione(fatti)
                   : QStringLiteral("%1 di %2").arg(Dimensione(fatti), Dimensione(totale));
    // One substitution for all the pieces: a document's name may itself hold "%1". A wait
    // that says what it is for (a connection being made) comes first.
    const QString attesa = AttesaPiuInterna(attese_);
    dialogo_->setLabelText((attesa.isEmpty() ? QString() : attesa + QLatin1Char('\n')) +
                           QStringLiteral("Copia di \"%1\" (%2 di %3)\n%4\n"
                                          "Documenti copiati: %5 su %3, ricevuti %6")
                               .arg(nome_, QString::number(indice_ + 1),
                                    QString::number(documenti_), byte, QString::number(indice_),
                                    Dimensione(byteCopiati_ + fatti)));
    const int permille = totale > 0 ? static_cast<int>(fatti * 1000 / totale) : 0;
    dialogo_->setValue(indice_ * 1000 + permille);
}

void ProgressoTrasferimento::Chiudi() {
    disegnoInSospeso_.stop();
    if (dialogo_) {
        dialogo_->hide();
    }
}
