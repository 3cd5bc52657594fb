// The window's state, its set-up for each mode and the handlers that switch mode and close it.
#include "transfer_window/FormCopia.h"

#include "server/AttesaServer.h"
#include "server/EsitoAzione.h"
#include "transfer_window/Accessibilita.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FinestraAttesa.h"
#include "registro/RegistroCopie.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>

static void CaricaRisorse() {
    // The images live in the static library: their registration must be asked for by name.
    Q_INIT_RESOURCE(risorse);
}

FormCopia::FormCopia(const Servizi& servizi, QWidget* parent)
    : QDialog(parent), servizi_(servizi), finestraAttesa_(std::make_unique<FinestraAttesa>(this)),
      registro_(std::make_unique<RegistroCopie>(RegistroCopie::PercorsoPredefinito())) {
    CaricaRisorse();
    InstallaAccessibilita();
    CreaControlli();
    CollegaEventi();
}

FormCopia::~FormCopia() = default;

template <typename Gestore> void FormCopia::ComeAzione(Gestore gestore) {
    // A handler reached from the set-up's own code belongs to the action that runs; one reached
    // through the processing of pending events is the user's new action.
    if (azioniAperte_ > 0 && !eventiInElaborazione_) {
        gestore();
        return;
    }
    const bool eraInElaborazione = eventiInElaborazione_;
    eventiInElaborazione_ = false;
    ++azioniAperte_;
    EsitoAzione::Apri();
    {
        const Attesa::Osservatore osservatore(finestraAttesa_.get());
        gestore();
    }
    const auto messaggio = EsitoAzione::Chiudi();
    --azioniAperte_;
    eventiInElaborazione_ = eraInElaborazione;
    if (messaggio) {
        MostraMessaggio(*messaggio);
    }
}

void FormCopia::CollegaEventi() {
    const auto collega = [this](auto* mittente, auto segnale, void (FormCopia::*gestore)()) {
        connect(mittente, segnale, this,
                [this, gestore] { ComeAzione([this, gestore] { (this->*gestore)(); }); });
    };
    // Toggled(true) runs for the program's selection and for a user's click alike, and not for
    // a click on the button that is already selected.
    const auto suSelezione = [this](QRadioButton* opzione, void (FormCopia::*gestore)()) {
        connect(opzione, &QRadioButton::toggled, this, [this, gestore](bool selezionato) {
            if (selezionato) {
                ComeAzione([this, gestore] { (this->*gestore)(); });
            }
        });
    };
    suSelezione(OptBonifici, &FormCopia::OptBonifici_Click);
    suSelezione(OptRibaPassive, &FormCopia::OptRibaPassive_Click);
    suSelezione(OptRibaAttive, &FormCopia::OptRibaAttive_Click);
    suSelezione(OptCopiaLibera, &FormCopia::OptCopiaLibera_Click);
    collega(FrameDataOra, &Cornice::clicked, &FormCopia::FrameDataOra_Click);
    collega(FrameLibera, &Cornice::clicked, &FormCopia::FrameLibera_Click);
    collega(PicChiudi, &QToolButton::clicked, &FormCopia::PicChiudi_Click);
    // The lists' handlers run on a change of the chosen entry only.
    collega(ComboDirOrvenaData, &QComboBox::currentIndexChanged,
            &FormCopia::ComboDirOrvenaData_Click);
    collega(ComboDirOrvenaOra, &QComboBox::currentIndexChanged,
            &FormCopia::ComboDirOrvenaOra_Click);
    collega(ListOrigine, &QListWidget::itemSelectionChanged, &FormCopia::ListOrigine_Click);
    collega(PicRicerca, &QToolButton::clicked, &FormCopia::PicRicerca_Click);
    collega(LabelDestinazione, &EtichettaCliccabile::clicked, &FormCopia::LabelDestinazione_Click);
    collega(PicOk, &QToolButton::clicked, &FormCopia::PicOk_Click);
}

void FormCopia::CaricaFinestra() {
    ComeAzione([this] { Form_Load(); });
}

int FormCopia::Visualizza() {
    CaricaFinestra();
    return exec();
}

void FormCopia::Form_Load() {
    if (HostIP.isEmpty()) {
        MostraMessaggio(QStringLiteral("Manca HostIP nei parametri. Esempio: ") +
                        EsempioParametri(NomeEseguibile()));
        return;
    }
    if (CodiceDitta.isEmpty()) {
        MostraMessaggio(QStringLiteral("Manca Codice Ditta nei parametri. Esempio: ") +
                        EsempioParametri(NomeEseguibile()));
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
        // Before the window is on screen this step has no effect: the window opens with the
        // focus where it would anyway.
        if (isVisible()) {
            TextOrigine->setFocus();
        }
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
    const bool prima = eventiInElaborazione_;
    eventiInElaborazione_ = true;
    QCoreApplication::processEvents();
    eventiInElaborazione_ = prima;
}
