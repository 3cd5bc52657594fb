// The journal of copies as the window keeps it: one line for each document that lands, the mark
// on the entries of the document list that were copied before, and the one message that says
// when the journal could not be written.
#include "server/RemoteHost.h"
#include "transfer_window/DelegatoDocumenti.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/Modalita.h"
#include "registro/RegistroCopie.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>

void FormCopia::RegistraCopia(const QString& percorsoServer, const QString& percorsoLocale,
                              QListWidgetItem* voce) {
    RigaRegistro riga;
    riga.quando = servizi_.orologio->Adesso();
    riga.server = HostIP;
    riga.ditta = CodiceDitta;
    const Modalita* modalita = CercaModalita(FormOpzione);
    riga.modalita = modalita ? QString::fromLatin1(modalita->nomeRegistro) : FormOpzione;
    riga.percorsoServer = percorsoServer;
    riga.percorsoLocale = QDir::toNativeSeparators(percorsoLocale);
    if (const auto copiato = servizi_.remoteHost->UltimaCopia(HostIP)) {
        riga.indirizzo = copiato->indirizzo;
        riga.dimensione = copiato->dimensione;
        riga.modificaServer = copiato->modificaServer;
        riga.crc = copiato->crc;
    } else {
        riga.dimensione = QFileInfo(percorsoLocale).size();
    }
    if (auto errore = registro_->Aggiungi(riga); errore && !erroreRegistro_) {
        erroreRegistro_ = std::move(errore);
    }
    if (voce) {
        if (const auto copia = registro_->UltimaCopia(HostIP, CodiceDitta, percorsoServer)) {
            DelegatoDocumenti::Segna(voce, copia->quando, copia->cartella);
        }
    }
}

void FormCopia::SegnaGiaCopiati(const QString& cartellaServer) {
    const int quante = ListOrigine->count();
    for (int i = 0; i < quante; ++i) {
        QListWidgetItem* voce = ListOrigine->item(i);
        if (const auto copia =
                registro_->UltimaCopia(HostIP, CodiceDitta, cartellaServer + voce->text())) {
            DelegatoDocumenti::Segna(voce, copia->quando, copia->cartella);
        }
    }
}

void FormCopia::SegnalaRegistro() {
    if (const auto errore = std::exchange(erroreRegistro_, std::nullopt)) {
        MostraMessaggio(QStringLiteral("Il registro delle copie (%1) non si è potuto aggiornare: "
                                       "%2.\nLe copie fatte sono comunque complete.")
                            .arg(QDir::toNativeSeparators(registro_->Percorso()), *errore));
    }
}
