// The window's state, its set-up for each mode and the handlers that switch mode and close it.
#include "transfer_window/FormCopia.h"

#include "transfer_window/Controlli.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>

namespace {
QString EsempioParametri() {
#ifdef Q_OS_WIN
    const QString estensione = QStringLiteral(".exe");
#else
    const QString estensione;
#endif
    return NomeEseguibile() + estensione + QStringLiteral(" -h 128.0.0.1 -c 750");
}
} // namespace

static void CaricaRisorse() {
    // The images live in the static library: their registration must be asked for by name.
    Q_INIT_RESOURCE(risorse);
}

FormCopia::FormCopia(const Servizi& servizi, QWidget* parent) : QDialog(parent), servizi_(servizi) {
    CaricaRisorse();
    CreaControlli();
    CollegaEventi();
}

FormCopia::~FormCopia() = default;

void FormCopia::CollegaEventi() {
    // Toggled(true) runs for the program's selection and for a user's click alike, and not for
    // a click on the button that is already selected.
    const auto suSelezione = [this](QRadioButton* opzione, void (FormCopia::*gestore)()) {
        connect(opzione, &QRadioButton::toggled, this, [this, gestore](bool selezionato) {
            if (selezionato) {
                (this->*gestore)();
            }
        });
    };
    suSelezione(OptBonifici, &FormCopia::OptBonifici_Click);
    suSelezione(OptRibaPassive, &FormCopia::OptRibaPassive_Click);
    suSelezione(OptRibaAttive, &FormCopia::OptRibaAttive_Click);
    suSelezione(OptCopiaLibera, &FormCopia::OptCopiaLibera_Click);
    connect(FrameDataOra, &Cornice::clicked, this, &FormCopia::FrameDataOra_Click);
    connect(FrameLibera, &Cornice::clicked, this, &FormCopia::FrameLibera_Click);
    connect(PicChiudi, &QToolButton::clicked, this, &FormCopia::PicChiudi_Click);
    connect(ComboDirOrvenaData, &QComboBox::currentIndexChanged, this,
            &FormCopia::ComboDirOrvenaData_Click);
    connect(ComboDirOrvenaOra, &QComboBox::currentIndexChanged, this,
            &FormCopia::ComboDirOrvenaOra_Click);
    connect(ListOrigine, &QListWidget::itemSelectionChanged, this, &FormCopia::ListOrigine_Click);
    connect(PicRicerca, &QToolButton::clicked, this, &FormCopia::PicRicerca_Click);
    connect(LabelDestinazione, &EtichettaCliccabile::clicked, this,
            &FormCopia::LabelDestinazione_Click);
    connect(PicOk, &QToolButton::clicked, this, &FormCopia::PicOk_Click);
}

int FormCopia::Visualizza() {
    Form_Load();
    return exec();
}

void FormCopia::Form_Load() {
    if (HostIP.isEmpty()) {
        MostraMessaggio(QStringLiteral("Manca HostIP nei parametri. Esempio: ") +
                        EsempioParametri());
        return;
    }
    if (CodiceDitta.isEmpty()) {
        MostraMessaggio(QStringLiteral("Manca Codice Ditta nei parametri. Esempio: ") +
                        EsempioParametri());
        return;
    }

    // Selecting a button that was not selected yet runs its handler, and with it a whole
    // nested set-up, before this one goes on.
    if (FormOpzione == QLatin1String("BONIFICI")) {
        setWindowTitle(QStringLiteral("Copia tracciato bonifici"));
        CartellaServer = QStringLiteral("/usr/orvena/DOCBON/") + CodiceDitta + QStringLiteral("/");
        OptBonifici->setChecked(true);
        AbilitaDataOra();
    }
    if (FormOpzione == QLatin1String("RIBAPASSIVE")) {
        setWindowTitle(QStringLiteral("Copia tracciato RIBA passive"));
        CartellaServer = QStringLiteral("/usr/orvena/RIBPAS/") + CodiceDitta + QStringLiteral("/");
        OptRibaPassive->setChecked(true);
        AbilitaDataOra();
    }
    if (FormOpzione == QLatin1String("RIBAATTIVE")) {
        setWindowTitle(QStringLiteral("Copia tracciato RIBA attive"));
        TextOrigine->setText(QStringLiteral("/usr/orvena/tmp/docrib"));
        TextOrigine->setReadOnly(true);
        OptRibaAttive->setChecked(true);
        AbilitaLibera();
    }
    if (FormOpzione == QLatin1String("COPIALIBERA")) {
        setWindowTitle(QStringLiteral("Copia libera da Server a PC"));
        OptCopiaLibera->setChecked(true);
        TextOrigine->clear();
        TextOrigine->setReadOnly(false);
        AbilitaLibera();
        TextOrigine->setFocus();
    }

    NomeFileTemp = QString::number(servizi_.orologio->SecondiDallaMezzanotte());

    setCursor(Qt::WaitCursor);
    ElaboraEventiInSospeso();
    if (ModoDataOra) {
        LeggiOrvenaOrigineData();
        LeggiOrvenaOrigineOra();
        DocumentoNellaCartellaOrvena();
    }
    AggiornaDestinazione();
    unsetCursor();
    ElaboraEventiInSospeso();
}

void FormCopia::OptBonifici_Click() {
    FormOpzione = QStringLiteral("BONIFICI");
    Form_Load();
}

void FormCopia::OptRibaPassive_Click() {
    FormOpzione = QStringLiteral("RIBAPASSIVE");
    Form_Load();
}

void FormCopia::OptRibaAttive_Click() {
    FormOpzione = QStringLiteral("RIBAATTIVE");
    Form_Load();
}

void FormCopia::OptCopiaLibera_Click() {
    FormOpzione = QStringLiteral("COPIALIBERA");
    Form_Load();
}

void FormCopia::FrameDataOra_Click() {
    FormOpzione = QStringLiteral("BONIFICI");
    if (!UltimaOpzioneDataOra.isEmpty()) {
        FormOpzione = UltimaOpzioneDataOra;
    }
    Form_Load();
}

void FormCopia::FrameLibera_Click() {
    FormOpzione = QStringLiteral("COPIALIBERA");
    if (!UltimaOpzioneLibera.isEmpty()) {
        FormOpzione = UltimaOpzioneLibera;
    }
    Form_Load();
}

void FormCopia::PicChiudi_Click() {
    accept();
}

void FormCopia::keyPressEvent(QKeyEvent* evento) {
    // Esc does not close the window: only the close picture (or the window system) does.
    if (evento->key() == Qt::Key_Escape) {
        evento->accept();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void FormCopia::MostraMessaggio(const QString& testo) {
    servizi_.messaggi->MostraMessaggio(this, testo);
}

void FormCopia::ElaboraEventiInSospeso() {
    QCoreApplication::processEvents();
}
