// The transfer of the chosen documents from the server to the destination folder: the window
// gathers the documents, shows the progress and the outcome; Trasferimento copies.
#include "paths/NomeFileLocale.h"
#include "registro/RegistroCopie.h"
#include "server/AttesaServer.h"
#include "server/EsitoAzione.h"
#include "transfer_window/CursoreAttesa.h"
#include "transfer_window/DelegatoDocumenti.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"
#include "trasferimento/Modalita.h"
#include "trasferimento/Trasferimento.h"

#include <QListWidget>

// Handles the OK button: it refreshes the source and destination from the controls, checks that
// something can be copied, copies it and reports. Every message is shown under the wait cursor.
void FormCopia::PicOk_Click() {
    // Clears the journal error of any earlier click, so SegnalaRegistro reports only a failure of
    // this action.
    erroreRegistro_.reset();
    {
        const CursoreAttesa cursore(this);
        ElaboraEventiInSospeso();
        // Reloads CartellaOrigine from the current lists or text, and the destination folder
        // stored for FormOpzione, so the copy uses what the window shows now.
        AggiornaDestinazione();
        if (ModoDataOra) {
            const int n = ContaSelezionati();
            if (CartellaDestinazione.isEmpty() || n == 0) {
                MostraMessaggio(QStringLiteral("Nessun documento da trasferire"));
            } else if (CopiaDocumenti()) {
                MostraMessaggio(QStringLiteral("Trasferimento completato"));
            }
        } else {
            // The typed path is split again and then looked up on the server.
            // DocumentoNellaCartellaOrvena empties FileOrigine when the lookup fails, finds
            // several lines or misses the file, so FileOrigine is tested only after it.
            DividiTestoOrigine();
            DocumentoNellaCartellaOrvena();
            if (EsitoAzione::ServerMancato()) {
                // The server's one message, at the action's end, is all there is to say.
            } else if (CartellaDestinazione.isEmpty() || FileOrigine.isEmpty()) {
                MostraMessaggio(QStringLiteral("Nessun documento da trasferire"));
            } else if (CopiaDocumenti()) {
                MostraMessaggio(QStringLiteral("Trasferimento completato"));
            }
        }
        // Runs after the outcome message, so a journal failure is reported second and at most
        // once.
        SegnalaRegistro();
    }
    ElaboraEventiInSospeso();
}

// Gathers the chosen documents and hands them to Trasferimento, shows progress, marks each copied
// entry and returns whether the whole copy completed. documenti and voci stay index-aligned, which
// is how esito.copiati finds each entry.
bool FormCopia::CopiaDocumenti() {
    std::vector<DocumentoDaCopiare> documenti;
    std::vector<QListWidgetItem*> voci; // each document's entry in the list, if any
    if (ModoDataOra) {
        const int quanti = ListOrigine->count();
        for (int i = 0; i < quanti; ++i) {
            if (ListOrigine->item(i)->isSelected()) {
                const QString nome = ListOrigine->item(i)->text();
                // In date-and-time mode CartellaOrigine is the date and time folder set by
                // AggiornaDestinazione, so CartellaServer is prefixed. The typed free path below
                // is used as it stands.
                documenti.push_back({CartellaServer + CartellaOrigine + nome, nome});
                voci.push_back(ListOrigine->item(i));
            }
        }
    } else {
        documenti.push_back({CartellaOrigine + FileOrigine, FileOrigine});
        // The free copy has no list entry: the null slot keeps the indices aligned, and
        // SegnaCopiato returns at once on it.
        voci.push_back(nullptr);
    }

    RigaRegistro rigaBase;
    rigaBase.server = HostIP;
    rigaBase.ditta = CodiceDitta;
    const Modalita* modalita = CercaModalita(FormOpzione);
    // The journal records the mode's own name, or FormOpzione as it stands when no mode matches.
    rigaBase.modalita = modalita ? QString::fromUtf8(modalita->nomeRegistro) : FormOpzione;
    Trasferimento trasferimento(*servizi_.remoteHost, *registro_, rigaBase,
                                [this] { return servizi_.orologio->Adesso(); });
    EsitoTrasferimento esito;
    {
        // The progress dialog is sized to the document count. It is closed, and the observer
        // dropped, before the entries are marked and any message is shown.
        ProgressoTrasferimento progresso(this, static_cast<int>(documenti.size()));
        // Its dialog is also the one of every wait for the server meanwhile.
        const Attesa::Osservatore osservatore(&progresso);
        esito = trasferimento.CopiaDocumenti(documenti, CartellaDestinazione, progresso);
        progresso.Chiudi();
    }
    for (const int indice : esito.copiati) {
        SegnaCopiato(voci.at(static_cast<std::size_t>(indice)),
                     documenti.at(static_cast<std::size_t>(indice)).percorsoServer);
    }
    // Keeps an error already recorded in this action rather than replacing it.
    if (esito.erroreRegistro && !erroreRegistro_) {
        erroreRegistro_ = std::move(esito.erroreRegistro);
    }
    if (esito.messaggio) {
        MostraMessaggio(*esito.messaggio);
    }
    // PicOk_Click shows "Trasferimento completato" only when this is true.
    return esito.completo;
}
