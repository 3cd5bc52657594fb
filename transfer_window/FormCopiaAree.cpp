// Switching between the date-and-time area and the free-copy area.
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

// Makes the date-and-time area the active source: it is painted as a panel with input-coloured
// lists, its labels and lists are enabled, and the free-copy text is emptied and disabled.
void FormCopia::AbilitaDataOra() {
    ImpostaSfondo(FrameLibera, ColoreSfondo());
    ImpostaSfondo(FrameDataOra, ColorePannello());
    ImpostaSfondo(LabelDataOrigine, ColorePannello());
    ImpostaSfondo(ComboDirOrvenaData, ColoreInput());
    ImpostaSfondo(LabelOraOrigine, ColorePannello());
    ImpostaSfondo(ComboDirOrvenaOra, ColoreInput());
    ImpostaSfondo(ListOrigine, ColoreInput());
    LabelDataOrigine->setEnabled(true);
    ComboDirOrvenaData->setEnabled(true);
    LabelOraOrigine->setEnabled(true);
    ComboDirOrvenaOra->setEnabled(true);
    ListOrigine->setEnabled(true);
    ImpostaSfondo(TextOrigine, ColoreSfondo());
    // The text is cleared as well as disabled, so the path typed for a free copy is gone when the
    // free-copy area is enabled again.
    TextOrigine->clear();
    TextOrigine->setEnabled(false);
    // AggiornaDestinazione, DocumentoNellaCartellaOrvena, PicOk_Click and CopiaDocumenti read this
    // flag to choose between the date-and-time path and the typed path.
    ModoDataOra = true;
    UltimaOpzioneDataOra = FormOpzione;
}

// Mirrors AbilitaDataOra: the free-copy area becomes the panel with an editable text, and the
// date-and-time area is greyed to the background colour, emptied and disabled.
void FormCopia::AbilitaLibera() {
    ImpostaSfondo(FrameLibera, ColorePannello());
    FrameLibera->setEnabled(true);
    ImpostaSfondo(TextOrigine, ColoreInput());
    TextOrigine->setEnabled(true);
    ImpostaSfondo(FrameDataOra, ColoreSfondo());
    ImpostaSfondo(LabelDataOrigine, ColoreSfondo());
    ImpostaSfondo(ComboDirOrvenaData, ColoreSfondo());
    ImpostaSfondo(LabelOraOrigine, ColoreSfondo());
    ImpostaSfondo(ComboDirOrvenaOra, ColoreSfondo());
    ImpostaSfondo(ListOrigine, ColoreSfondo());
    // Emptying is the program's own doing: no entry is chosen, so no handler runs.
    SvuotaSenzaEventi(ComboDirOrvenaData);
    SvuotaSenzaEventi(ComboDirOrvenaOra);
    SvuotaSenzaEventi(ListOrigine);
    LabelDataOrigine->setEnabled(false);
    ComboDirOrvenaData->setEnabled(false);
    LabelOraOrigine->setEnabled(false);
    ComboDirOrvenaOra->setEnabled(false);
    ListOrigine->setEnabled(false);
    // From here DividiTestoOrigine, not the date and time lists, gives CartellaOrigine and
    // FileOrigine.
    ModoDataOra = false;
    UltimaOpzioneLibera = FormOpzione;
}
