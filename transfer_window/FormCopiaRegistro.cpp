// The journal of copies as the window shows it: the mark on the entries of the document list that
// were copied, and the one message that says when the journal could not be written.
#include "registro/RegistroCopie.h"
#include "transfer_window/DelegatoDocumenti.h"
#include "transfer_window/FormCopia.h"

#include <QDir>
#include <QListWidget>

void FormCopia::SegnaCopiato(QListWidgetItem* voce, const QString& percorsoServer) {
    if (!voce) {
        return;
    }
    if (const auto copia = registro_->UltimaCopia(HostIP, CodiceDitta, percorsoServer)) {
        DelegatoDocumenti::Segna(voce, copia->quando, copia->cartella);
    }
}

void FormCopia::SegnaGiaCopiati(const QString& cartellaServer) {
    const int quante = ListOrigine->count();
    for (int i = 0; i < quante; ++i) {
        QListWidgetItem* voce = ListOrigine->item(i);
        SegnaCopiato(voce, cartellaServer + voce->text());
    }
}

void FormCopia::SegnalaRegistro() {
    if (const auto errore = std::exchange(erroreRegistro_, std::nullopt)) {
        MostraMessaggio(QStringLiteral("Il registro delle copie (%1) non si è potuto aggiornare: "
                                       "%2.\nLe copie fatte sono comunque complete.")
                            .arg(QDir::toNativeSeparators(registro_->Percorso()), *errore));
    }
}
