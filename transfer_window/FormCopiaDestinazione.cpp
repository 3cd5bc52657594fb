// The destination folder on the PC and its memory per mode.
#include "transfer_window/FormCopia.h"

void FormCopia::CercaCartellaPC() {}

QString FormCopia::LeggiRegeditDirDestinazione() const {
    return {};
}

void FormCopia::SalvaRegeditDirDestinazione() {}

void FormCopia::AggiornaDestinazione() {}

void FormCopia::PicRicerca_Click() {
    AggiornaDestinazione();
    CercaCartellaPC();
    AggiornaDestinazione();
}

void FormCopia::LabelDestinazione_Click() {
    PicRicerca_Click();
}
