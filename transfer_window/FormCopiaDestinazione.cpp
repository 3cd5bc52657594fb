// The destination folder on the PC and its memory per mode.
#include "paths/DividiPercorso.h"
#include "paths/NomeFileLocale.h"
#include "server/ConversioniCartella.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"
#include "trasferimento/Modalita.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>

namespace {
QString ChiaveDestinazione(const QString& modalita) {
    const Modalita* m = CercaModalita(modalita);
    return m ? QString::fromLatin1(m->chiaveDestinazione) : QString();
}
} // namespace

QStringList FormCopia::CartelleDestinazioneRicordate() {
    QStringList cartelle;
    for (const Modalita& modalita : TutteLeModalita()) {
        const QString cartella = LeggiValoreUtente(QLatin1String(modalita.chiaveDestinazione));
        if (!cartella.isEmpty() && !cartelle.contains(cartella)) {
            cartelle << cartella;
        }
    }
    return cartelle;
}

void FormCopia::CercaCartellaPC() {
    const QString scelta = servizi_.sceltaCartella->ScegliCartella(
        this, QStringLiteral("Seleziona la cartella di destinazione."));
    if (!scelta.isEmpty()) {
        CartellaDestinazione = scelta;
    }
    CartellaDestinazione = CartellaConSeparatore(CartellaDestinazione);
    MostraDestinazione();
    SalvaRegeditDirDestinazione();
}

QString FormCopia::LeggiRegeditDirDestinazione() const {
    const QString chiave = ChiaveDestinazione(FormOpzione);
    if (chiave.isEmpty()) {
        return {};
    }
    // A value written by hand or by an older installation may lack its closing separator:
    // the documents' names are joined to it, and must land inside the folder, not beside it.
    return CartellaConSeparatore(LeggiValoreUtente(chiave));
}

void FormCopia::SalvaRegeditDirDestinazione() {
    const QString chiave = ChiaveDestinazione(FormOpzione);
    if (chiave.isEmpty()) {
        return;
    }
    QSettings archivio = ArchivioUtente();
    archivio.setValue(chiave, CartellaDestinazione);
    archivio.sync();
}

void FormCopia::DividiTestoOrigine() {
    QString cartella;
    QString file;
    DividiPercorso(TextOrigine->text(), cartella, file);
    // A text with no separator after its first character names no file: the folder and file
    // of an earlier free copy must not be copied in its place.
    if (cartella.isNull()) {
        FileOrigine.clear();
        return;
    }
    CartellaOrigine = cartella;
    FileOrigine = file;
}

void FormCopia::AggiornaDestinazione() {
    if (ModoDataOra) {
        CartellaOrigine = CartellaDaData(ComboDirOrvenaData->currentText()) +
                          CartellaDaOra(ComboDirOrvenaOra->currentText());
    } else {
        DividiTestoOrigine();
    }
    CartellaDestinazione = LeggiRegeditDirDestinazione();
    MostraDestinazione();
}

void FormCopia::MostraDestinazione() {
    LabelDestinazione->setText(CartellaDestinazione);
    // The label's name says what it is; the folder, or its absence, is read after it.
    LabelDestinazione->setAccessibleDescription(CartellaDestinazione.isEmpty()
                                                    ? QStringLiteral("nessuna cartella scelta")
                                                    : CartellaDestinazione);
}

void FormCopia::PicRicerca_Click() {
    AggiornaDestinazione();
    CercaCartellaPC();
    AggiornaDestinazione();
}

void FormCopia::LabelDestinazione_Click() {
    PicRicerca_Click();
}
