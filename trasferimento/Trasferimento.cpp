/*
 * Copies a list of server documents into one local folder, one at a time, following progress and
 * cancel and adding a journal line for each copy. CopiaDocumenti first refuses the whole batch
 * when two names collide by case in a folder that merges them. It then announces the documents
 * through DocumentiInArrivo, and the fine lambda runs its Concludi on every later exit. The loop
 * stops at an invalid name, a server error or a cancel. The result holds the indices copied, the
 * message for the user and the first journal error.
 */
#include "trasferimento/Trasferimento.h"

#include "paths/NomeFileLocale.h"
#include "paths/Piattaforma.h"
#include "registro/RegistroCopie.h"
#include "server/RemoteHost.h"
#include "server/pc/MaiuscoleCartella.h"
#include "trasferimento/AvanzamentoTrasferimento.h"
#include "trasferimento/DocumentiInArrivo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {
// Singular wording is used only for exactly one copied document; (1, 3) gives "1 documento copiato
// su 3", (2, 5) gives "2 documenti copiati su 5".
QString MessaggioAnnullato(int copiati, int totale) {
    return (copiati == 1 ? QStringLiteral("Trasferimento annullato: %1 documento copiato su %2")
                         : QStringLiteral("Trasferimento annullato: %1 documenti copiati su %2"))
        .arg(copiati)
        .arg(totale);
}

// Two documents whose names differ only by case, which a folder that does not tell case apart
// would make one file: the second would overwrite the first.
std::optional<std::pair<QString, QString>>
NomiCheSiConfondono(const std::vector<DocumentoDaCopiare>& documenti) {
    // Maps each case-folded name to the first spelling seen with it. Exact repeats are not
    // reported; "a.txt" then "A.TXT" returns the pair ("a.txt", "A.TXT").
    QHash<QString, QString> visti;
    for (const DocumentoDaCopiare& documento : documenti) {
        const QString chiave = documento.nome.toCaseFolded();
        const auto trovato = visti.constFind(chiave);
        if (trovato != visti.constEnd() && *trovato != documento.nome) {
            return std::pair(*trovato, documento.nome);
        }
        visti.insert(chiave, documento.nome);
    }
    return std::nullopt;
}

// Whether the folder takes two names that differ only by case for one file. A folder where it
// cannot be told takes no file at all: the copy says why.
bool ConfondeMaiuscole(const QString& cartella) {
    // On Windows the folder is taken to merge case without asking it.
    if (SuWindows) {
        return true;
    }
    const auto distingue = CartellaDistingueMaiuscole(cartella);
    // An unknown answer (nullopt) gives false here, so the batch is not refused for it.
    return distingue.has_value() && !*distingue;
}

// The first reason wins: the user reads one.
void RicordaErrore(std::optional<QString>& ricordato, std::optional<QString> errore) {
    if (errore && !ricordato) {
        ricordato = std::move(errore);
    }
}
} // namespace

Trasferimento::Trasferimento(RemoteHost& remoteHost, RegistroCopie& registro, RigaRegistro rigaBase,
                             std::function<QDateTime()> adesso)
    : remoteHost_(remoteHost), registro_(registro), rigaBase_(std::move(rigaBase)),
      adesso_(std::move(adesso)) {}

EsitoTrasferimento Trasferimento::CopiaDocumenti(const std::vector<DocumentoDaCopiare>& documenti,
                                                 const QString& cartellaDestinazione,
                                                 AvanzamentoTrasferimento& avanzamento) {
    EsitoTrasferimento esito;
    // The check runs before anything is announced or fetched, so a collision leaves the folder
    // untouched and erroreRegistro empty.
    if (const auto confusi = NomiCheSiConfondono(documenti);
        confusi && ConfondeMaiuscole(cartellaDestinazione)) {
        esito.messaggio =
            QStringLiteral("I documenti \"%1\" e \"%2\" avrebbero lo stesso nome nella cartella "
                           "di destinazione, che non distingue le maiuscole dalle minuscole: "
                           "uno prenderebbe il posto dell'altro.\nNessun documento è stato "
                           "copiato: copiarli uno alla volta, in cartelle diverse.")
                .arg(confusi->first, confusi->second);
        return esito;
    }
    const int totale = static_cast<int>(documenti.size());
    // Announced up to the first name that cannot be a file on this PC: the transfer stops there.
    QList<DocumentoPreannunciato> annunciati;
    for (const DocumentoDaCopiare& documento : documenti) {
        // Only a prefix is announced: the documents after the first invalid name are never
        // reached, as the main loop returns at that name.
        if (MotivoNomeNonValido(documento.nome)) {
            break;
        }
        // The local path is a plain concatenation, so cartellaDestinazione must already end with a
        // separator.
        annunciati.push_back({documento.percorsoServer, cartellaDestinazione + documento.nome});
    }
    // From here on every return goes through fine, so the announcement is withdrawn and the
    // journal written with its error kept. The destructor would conclude as well, but it would
    // drop that error.
    DocumentiInArrivo inArrivo(remoteHost_, rigaBase_.server, annunciati, registro_);
    // RicordaErrore keeps a journal error already met in RegistraCopia ahead of the one from
    // Concludi; esito is returned by value.
    const auto fine = [&](std::optional<QString> messaggio) {
        RicordaErrore(esito.erroreRegistro, inArrivo.Concludi());
        esito.messaggio = std::move(messaggio);
        return esito;
    };
    // Each iteration either returns, breaks or pushes its index, so inside the loop copiati()
    // equals indice.
    const auto copiati = [&esito] { return static_cast<int>(esito.copiati.size()); };

    for (int indice = 0; indice < totale; ++indice) {
        const DocumentoDaCopiare& documento = documenti.at(static_cast<std::size_t>(indice));
        if (const auto motivo = MotivoNomeNonValido(documento.nome)) {
            return fine(QStringLiteral("Il documento \"%1\" non può essere copiato: %2.\n"
                                       "Documenti copiati prima: %3.")
                            .arg(documento.nome, *motivo)
                            .arg(copiati()));
        }
        // The count already copied is passed as the index, which equals indice here.
        avanzamento.IniziaDocumento(copiati(), documento.nome);
        // A cancel seen as a document begins stops before that document is fetched.
        if (avanzamento.Annullato()) {
            break;
        }
        const QString percorsoLocale = cartellaDestinazione + documento.nome;
        QString uscita;
        try {
            remoteHost_.FetchFile(rigaBase_.server, documento.percorsoServer, percorsoLocale,
                                  uscita, avanzamento.Avanzamento());
        } catch (const ErroreServer& errore) {
            // A failure while cancelled counts as the cancel: the break leads to the cancel
            // message, not the server's.
            if (avanzamento.Annullato()) {
                break;
            }
            return fine(QStringLiteral("Il documento \"%1\" non è stato copiato.\n%2\n"
                                       "Documenti copiati prima: %3.")
                            .arg(documento.nome, errore.Messaggio())
                            .arg(copiati()));
        }
        // The document has its final name: its line goes into the journal.
        RegistraCopia(documento.percorsoServer, percorsoLocale, esito);
        // A journal failure does not undo the copy: the index is still recorded and the error is
        // only kept in erroreRegistro.
        esito.copiati.push_back(indice);
    }
    // A cancel that came after the last document stopped nothing.
    if (copiati() < totale) {
        // Only a break gets here; a cancel before the third of five documents gives "2 documenti
        // copiati su 5".
        return fine(MessaggioAnnullato(copiati(), totale));
    }
    // completo is set only when every document was fetched, even if the journal reported an error.
    esito.completo = true;
    return fine(std::nullopt);
}

void Trasferimento::RegistraCopia(const QString& percorsoServer, const QString& percorsoLocale,
                                  EsitoTrasferimento& esito) {
    // Each line starts from rigaBase_, so the server and the other shared fields carry over; only
    // the time, the paths and the file's facts change.
    RigaRegistro riga = rigaBase_;
    // The time is taken per document, after its fetch.
    riga.quando = adesso_();
    riga.percorsoServer = percorsoServer;
    // The journal stores the local path with the platform's separators.
    riga.percorsoLocale = QDir::toNativeSeparators(percorsoLocale);
    // When the host reports its last copy, the address, size, server modification time and CRC
    // come from it. Otherwise the size is read from the local file and the other fields keep
    // rigaBase_'s values.
    if (const auto copiato = remoteHost_.UltimaCopia(rigaBase_.server)) {
        riga.indirizzo = copiato->indirizzo;
        riga.dimensione = copiato->dimensione;
        riga.modificaServer = copiato->modificaServer;
        riga.crc = copiato->crc;
    } else {
        riga.dimensione = QFileInfo(percorsoLocale).size();
    }
    RicordaErrore(esito.erroreRegistro, registro_.Aggiungi(riga));
}
