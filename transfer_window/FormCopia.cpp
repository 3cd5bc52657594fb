// The window's state, its set-up for each mode and the handlers that switch mode and close it.
#include "transfer_window/FormCopia.h"

#include "registro/RegistroCopie.h"
#include "server/AttesaServer.h"
#include "server/AzioneAperta.h"
#include "transfer_window/Accessibilita.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/CursoreAttesa.h"
#include "transfer_window/FinestraAttesa.h"
#include "trasferimento/Modalita.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopedValueRollback>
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
    std::optional<QString> messaggio;
    {
        const QScopedValueRollback eventi(eventiInElaborazione_, false);
        const QScopedValueRollback azioni(azioniAperte_, azioniAperte_ + 1);
        AzioneAperta azione;
        {
            const Attesa::Osservatore osservatore(finestraAttesa_.get());
            gestore();
        }
        messaggio = azione.Chiudi();
    }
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
    // nested set-up, before this one goes on: each mode is compared with FormOpzione as it is
    // by then.
    for (const Modalita& modalita : TutteLeModalita()) {
        if (FormOpzione == QLatin1String(modalita.formOpzione)) {
            ImpostaModalita(modalita);
        }
    }

    NomeFileTemp = QString::number(servizi_.orologio->SecondiDallaMezzanotte());

    {
        const CursoreAttesa cursore(this);
        ElaboraEventiInSospeso();
        if (ModoDataOra) {
            LeggiOrvenaOrigineData();
            LeggiOrvenaOrigineOra();
            DocumentoNellaCartellaOrvena();
        }
        AggiornaDestinazione();
    }
    ElaboraEventiInSospeso();
}

void FormCopia::ImpostaModalita(const Modalita& modalita) {
    setWindowTitle(QString::fromUtf8(modalita.titolo));
    if (modalita.DataOra()) {
        CartellaServer = QLatin1String(modalita.cartellaServer) + CodiceDitta + QStringLiteral("/");
        Opzione(modalita.modo)->setChecked(true);
        AbilitaDataOra();
        return;
    }
    // A fixed path can only be read; a typed one starts empty, with the focus there once the
    // window is on screen.
    const bool fisso = modalita.testoOrigine != nullptr;
    TextOrigine->setText(fisso ? QString::fromUtf8(modalita.testoOrigine) : QString());
    TextOrigine->setReadOnly(fisso);
    Opzione(modalita.modo)->setChecked(true);
    AbilitaLibera();
    if (!fisso && isVisible()) {
        TextOrigine->setFocus();
    }
}

QRadioButton* FormCopia::Opzione(Modo modo) const {
    switch (modo) {
    case Modo::Bonifici:
        return OptBonifici;
    case Modo::RibaPassive:
        return OptRibaPassive;
    case Modo::RibaAttive:
        return OptRibaAttive;
    case Modo::CopiaLibera:
        return OptCopiaLibera;
    }
    return OptBonifici;
}

void FormCopia::OptBonifici_Click() {
    FormOpzione = NomeModalita(Modo::Bonifici);
    Form_Load();
}

void FormCopia::OptRibaPassive_Click() {
    FormOpzione = NomeModalita(Modo::RibaPassive);
    Form_Load();
}

void FormCopia::OptRibaAttive_Click() {
    FormOpzione = NomeModalita(Modo::RibaAttive);
    Form_Load();
}

void FormCopia::OptCopiaLibera_Click() {
    FormOpzione = NomeModalita(Modo::CopiaLibera);
    Form_Load();
}

void FormCopia::FrameDataOra_Click() {
    FormOpzione = NomeModalita(Modo::Bonifici);
    if (!UltimaOpzioneDataOra.isEmpty()) {
        FormOpzione = UltimaOpzioneDataOra;
    }
    Form_Load();
}

void FormCopia::FrameLibera_Click() {
    FormOpzione = NomeModalita(Modo::CopiaLibera);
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
    const QScopedValueRollback eventi(eventiInElaborazione_, true);
    QCoreApplication::processEvents();
}
