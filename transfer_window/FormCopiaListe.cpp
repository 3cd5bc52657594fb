// The date, time and document lists, filled from server listings.
#include "transfer_window/FormCopia.h"

#include <QListWidget>

void FormCopia::LeggiOrvenaOrigineData() {}

void FormCopia::LeggiOrvenaOrigineOra() {}

void FormCopia::DocumentoNellaCartellaOrvena() {}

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

qint16 FormCopia::ContaSelezionati() const {
    const qint16 quanti = static_cast<qint16>(ListOrigine->count());
    qint16 selezionati = 0;
    for (qint16 i = 0; i < quanti; ++i) {
        if (ListOrigine->item(i)->isSelected()) {
            ++selezionati;
        }
    }
    return selezionati;
}
