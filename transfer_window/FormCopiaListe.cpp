// The date, time and document lists, filled from server listings.
#include "paths/SeparatoreLocale.h"
#include "server/ConversioniCartella.h"
#include "server/ElencoCartella.h"
#include "server/EsitoAzione.h"
#include "server/pc/LocalWorkspace.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <limits>

namespace {
// Sizes and places of the document list, in 1/1440 inch inside the date-and-time area.
constexpr int altezzaBase = 240;
constexpr int altezzaPerVoce = 210;
// Above this the list keeps its designed height: three entries or more.
constexpr int sogliaAltezza = 450;
constexpr int altezzaMassima = 450;
constexpr int altoProgettato = 45;
constexpr int altoElencoOre = 135;
// A single document lines up with the time list beside it.
constexpr int scostamentoVoceUnica = 0;

// Fills a drop-down list from listing lines with no entry chosen and no handler run.
void Riempi(QComboBox* elenco, const QStringList& voci) {
    const QSignalBlocker blocco(elenco);
    elenco->addItems(voci);
    elenco->setCurrentIndex(-1);
}
} // namespace

QString FormCopia::FileElencoLocale(const QString& estensione) const {
    try {
        return LocalWorkspace::WorkFolder() + SeparatoreLocale() + NomeFileTemp + estensione;
    } catch (const ErroreServer& errore) {
        EsitoAzione::Registra(errore);
        return {};
    }
}

QStringList FormCopia::VociDaMostrare(const QStringList& righe) {
    QStringList doppioni;
    QStringList voci = VociDellaCartella(righe, &doppioni);
    if (!doppioni.isEmpty()) {
        EsitoAzione::Registra(ErroreServer(
            QStringLiteral("Sul server ci sono due voci che si leggono \"%1\" (una scritta con "
                           "altri caratteri): nessuna delle due è mostrata. Rinominarne una sul "
                           "server.")
                .arg(doppioni.join(QStringLiteral("\", \"")))));
    }
    return voci;
}

QString FormCopia::ElencaInFileLocale(const QString& cartella, const QString& estensione,
                                      bool conFile) {
    QString fileLocale = FileElencoLocale(estensione);
    if (fileLocale.isEmpty()) {
        return fileLocale;
    }
    // The procedures of one set-up or one click list the same folders several times as they
    // call each other: the server is asked once per action, and the repeats read its answer.
    // Two listings a few milliseconds apart could see nothing that one cannot.
    const QString chiave = HostIP + QLatin1Char('\n') + cartella + QLatin1Char('\n') +
                           (conFile ? QLatin1Char('F') : QLatin1Char('C'));
    if (const auto fatto = EsitoAzione::ElencoFatto(chiave)) {
        QFile file(fileLocale);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(*fatto) == fatto->size() && file.flush()) {
            return fileLocale;
        }
        // A copy that cannot be written here is asked of the server again.
    }
    // What an earlier listing left (a removal that failed) must not pass for this one's answer.
    QFile::remove(fileLocale);
    ElencaCartellaServer(*servizi_.remoteHost, HostIP, cartella,
                         QStringLiteral("/tmp/") + NomeFileTemp + estensione, fileLocale, conFile);
    // Only a listing that arrived is remembered: a failed one is tried again, as before.
    QFile arrivato(fileLocale);
    if (arrivato.open(QIODevice::ReadOnly)) {
        EsitoAzione::RicordaElenco(chiave, arrivato.readAll());
    }
    return fileLocale;
}

void FormCopia::RiempiDaServer(QComboBox* tendina, const QString& cartella,
                               QString (*voce)(const QString&), qsizetype massimo) {
    const QString fileLocale = ElencaInFileLocale(cartella, QStringLiteral(".1"), false);
    SvuotaSenzaEventi(tendina);
    if (const auto righe = LeggiFileElenco(fileLocale)) {
        const QStringList cartelle = VociDaMostrare(*righe);
        QStringList voci;
        for (qsizetype i = 0; i < cartelle.size() && i < massimo; ++i) {
            voci << voce(cartelle.at(i));
        }
        Riempi(tendina, voci);
    }
    QFile::remove(fileLocale);
    // Choosing the first entry runs the list's handler as a user's choice does.
    if (tendina->count() > 0) {
        tendina->setCurrentIndex(0);
    }
}

void FormCopia::LeggiOrvenaOrigineData() {
    RiempiDaServer(ComboDirOrvenaData, CartellaServer, DataDaCartella, 50);
}

void FormCopia::LeggiOrvenaOrigineOra() {
    RiempiDaServer(ComboDirOrvenaOra,
                   CartellaServer + CartellaDaData(ComboDirOrvenaData->currentText()),
                   OraDaCartella, std::numeric_limits<qsizetype>::max());
}

void FormCopia::DocumentoNellaCartellaOrvena() {
    QString percorso;
    if (ModoDataOra) {
        percorso = CartellaServer + CartellaDaData(ComboDirOrvenaData->currentText()) +
                   CartellaDaOra(ComboDirOrvenaOra->currentText());
        SvuotaSenzaEventi(ListOrigine);
    } else {
        percorso = CartellaOrigine + FileOrigine;
        if (FileOrigine.isEmpty()) {
            return;
        }
    }
    const QString fileLocale = ElencaInFileLocale(percorso, QStringLiteral(".2"), true);

    // A file that cannot be opened counts as an empty listing.
    const QStringList righe = LeggiFileElenco(fileLocale).value_or(QStringList());
    int contate = 0;
    QString ultima;
    for (const QString& riga : righe) {
        ++contate;
        ultima = riga;
    }
    if (ModoDataOra) {
        {
            const QSignalBlocker blocco(ListOrigine);
            ListOrigine->addItems(VociDaMostrare(righe));
        }
        SegnaGiaCopiati(percorso);
        const int n = ListOrigine->count();
        int altezza = altezzaBase;
        // The growth is a 16-bit figure: past 157 entries it does not fit and is not added.
        const qint64 crescita = (static_cast<qint64>(n) - 1) * altezzaPerVoce;
        if (crescita >= -32768 && crescita <= 32767) {
            altezza += static_cast<int>(crescita);
        }
        if (altezza > sogliaAltezza) {
            altezza = altezzaMassima;
        }
        int alto = altoProgettato;
        if (n == 1) {
            const QSignalBlocker blocco(ListOrigine);
            ListOrigine->item(0)->setSelected(true);
            FileOrigine = ListOrigine->item(0)->text();
            alto = altoElencoOre + scostamentoVoceUnica;
        } else {
            FileOrigine.clear();
        }
        ListOrigine->setGeometry(RettangoloTwip(4185, alto, 2445, altezza));
    } else if (EsitoAzione::ServerMancato()) {
        // Nothing was looked for: the action's one message says why, and no file is copied.
        FileOrigine.clear();
    } else if (contate > 1) {
        MostraMessaggio(QStringLiteral("Nessun File da cercare su Orvena"));
        TextOrigine->setFocus();
        FileOrigine.clear();
    } else if (ultima != percorso) {
        MostraMessaggio(QStringLiteral("File su Orvena non trovato"));
        TextOrigine->setFocus();
        FileOrigine.clear();
    }
    QFile::remove(fileLocale);
}

void FormCopia::ComboDirOrvenaData_Click() {
    LeggiOrvenaOrigineOra();
}

void FormCopia::ComboDirOrvenaOra_Click() {
    DocumentoNellaCartellaOrvena();
    AggiornaDestinazione();
}

void FormCopia::ListOrigine_Click() {
    if (ContaSelezionati() == 1) {
        AggiornaDestinazione();
    }
}

int FormCopia::ContaSelezionati() const {
    const int quanti = ListOrigine->count();
    int selezionati = 0;
    for (int i = 0; i < quanti; ++i) {
        if (ListOrigine->item(i)->isSelected()) {
            ++selezionati;
        }
    }
    return selezionati;
}
