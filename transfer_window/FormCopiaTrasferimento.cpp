// The transfer of the chosen documents from the server to the destination folder.
#include "paths/NomeFileLocale.h"
#include "server/AttesaServer.h"
#include "server/EsitoAzione.h"
#include "server/RemoteHost.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"
#include "registro/RegistroCopie.h"

#include <QListWidget>
#include <vector>

namespace {
struct Documento {
    QString percorsoServer;
    QString nome;
    QListWidgetItem* voce = nullptr; // its entry in the document list, if any
};

// The server may start on the documents ahead of their turn; whatever it started for the ones
// that the transfer does not reach (a failure, a cancel) goes when the transfer ends.
class DocumentiInArrivo final {
    Q_DISABLE_COPY_MOVE(DocumentiInArrivo)

public:
    DocumentiInArrivo(RemoteHost& remoteHost, const QString& host,
                      const QList<DocumentoPreannunciato>& documenti, RegistroCopie& registro,
                      std::optional<QString>& erroreRegistro)
        : remoteHost_(remoteHost), host_(host), registro_(registro),
          erroreRegistro_(erroreRegistro) {
        remoteHost_.Preannuncia(host_, documenti);
    }
    ~DocumentiInArrivo() { Concludi(); }
    // What was copied is on the disk, names and journal lines included, before the user hears
    // of it.
    void Concludi() {
        if (concluso_) {
            return;
        }
        concluso_ = true;
        remoteHost_.Preannuncia(host_, {});
        if (auto errore = registro_.ScriviSulDisco(); errore && !erroreRegistro_) {
            erroreRegistro_ = std::move(errore);
        }
    }

private:
    RemoteHost& remoteHost_;
    QString host_;
    RegistroCopie& registro_;
    std::optional<QString>& erroreRegistro_;
    bool concluso_ = false;
};
} // namespace

void FormCopia::PicOk_Click() {
    erroreRegistro_.reset();
    setCursor(Qt::WaitCursor);
    ElaboraEventiInSospeso();
    AggiornaDestinazione();
    if (ModoDataOra) {
        const int n = ContaSelezionati();
        if (CartellaDestinazione.isEmpty() || n == 0) {
            MostraMessaggio(QStringLiteral("Nessun documento da trasferire"));
        } else if (CopiaDocumenti()) {
            MostraMessaggio(QStringLiteral("Trasferimento completato"));
        }
    } else {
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
    SegnalaRegistro();
    unsetCursor();
    ElaboraEventiInSospeso();
}

bool FormCopia::CopiaDocumenti() {
    std::vector<Documento> documenti;
    if (ModoDataOra) {
        const int quanti = ListOrigine->count();
        for (int i = 0; i < quanti; ++i) {
            if (ListOrigine->item(i)->isSelected()) {
                const QString nome = ListOrigine->item(i)->text();
                documenti.push_back(
                    {CartellaServer + CartellaOrigine + nome, nome, ListOrigine->item(i)});
            }
        }
    } else {
        documenti.push_back({CartellaOrigine + FileOrigine, FileOrigine});
    }

    // One after the other, in list order; the first failure ends the transfer and keeps what
    // was copied before it. A cancel stops it before the next document, or inside the current
    // one, whose partial copy the fetch removes.
    const int totale = static_cast<int>(documenti.size());
    // Announced up to the first name that cannot be a file on this PC: the transfer stops there.
    QList<DocumentoPreannunciato> annunciati;
    for (const Documento& documento : documenti) {
        if (MotivoNomeNonValido(documento.nome)) {
            break;
        }
        annunciati.push_back({documento.percorsoServer, CartellaDestinazione + documento.nome});
    }
    DocumentiInArrivo inArrivo(*servizi_.remoteHost, HostIP, annunciati, *registro_,
                               erroreRegistro_);
    ProgressoTrasferimento progresso(this, totale);
    // Its dialog is also the one of every wait for the server meanwhile.
    const Attesa::Osservatore osservatore(&progresso);
    int copiati = 0;
    for (const Documento& documento : documenti) {
        if (const auto motivo = MotivoNomeNonValido(documento.nome)) {
            inArrivo.Concludi();
            progresso.Chiudi();
            MostraMessaggio(QStringLiteral("Il documento \"%1\" non può essere copiato: %2.\n"
                                           "Documenti copiati prima: %3.")
                                .arg(documento.nome, *motivo)
                                .arg(copiati));
            return false;
        }
        progresso.IniziaDocumento(copiati, documento.nome);
        if (progresso.Annullato()) {
            break;
        }
        QString uscita;
        try {
            servizi_.remoteHost->FetchFile(HostIP, documento.percorsoServer,
                                           CartellaDestinazione + documento.nome, uscita,
                                           progresso.Avanzamento());
        } catch (const ErroreServer& errore) {
            if (progresso.Annullato()) {
                break;
            }
            inArrivo.Concludi();
            progresso.Chiudi();
            MostraMessaggio(QStringLiteral("Il documento \"%1\" non è stato copiato.\n%2\n"
                                           "Documenti copiati prima: %3.")
                                .arg(documento.nome, errore.Messaggio())
                                .arg(copiati));
            return false;
        }
        // The document has its final name: its line goes into the journal.
        RegistraCopia(documento.percorsoServer, CartellaDestinazione + documento.nome,
                      documento.voce);
        ++copiati;
    }
    inArrivo.Concludi();
    progresso.Chiudi();
    // A cancel that came after the last document stopped nothing.
    if (copiati < totale) {
        MostraMessaggio(
            (copiati == 1 ? QStringLiteral("Trasferimento annullato: %1 documento copiato su %2")
                          : QStringLiteral("Trasferimento annullato: %1 documenti copiati su %2"))
                .arg(copiati)
                .arg(totale));
        return false;
    }
    return true;
}
