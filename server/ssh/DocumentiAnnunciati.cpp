// The documents announced for a transfer: what goes to the server ahead of them, and how each
// is then taken, checked and written, in the order of the announcement.
#include "server/ssh/DocumentiAnnunciati.h"

#include "server/CodificaNomi.h"
#include "server/pc/CrcPosix.h"
#include "server/pc/FileParziale.h"
#include "server/ssh/CanaliSsh.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
// Documents asked for ahead of the one being written: enough to keep a near server busy while
// the PC writes, few enough that their bytes stay small in memory.
constexpr qsizetype anticipoSftp = 16;
// Fetches through the shell sent ahead: a far server then answers one after the other
// without waiting for the round trip of each.
constexpr qsizetype anticipoShell = 16;
// Documents whose cksum the server reckons with one process.
constexpr qsizetype cksumPerGruppo = 64;
} // namespace

DocumentiAnnunciati::DocumentiAnnunciati(QList<DocumentoPreannunciato> documenti)
    : documenti_(std::move(documenti)), maschera_(FileParziale::LeggiMaschera()) {}

std::unique_ptr<FileParziale>
DocumentiAnnunciati::NuovaCopia(const DocumentoPreannunciato& documento) const {
    auto copia = std::make_unique<FileParziale>(documento.percorsoLocale, documento.percorsoServer);
    copia->UsaMaschera(maschera_);
    return copia;
}

DocumentiAnnunciati::~DocumentiAnnunciati() = default;

bool DocumentiAnnunciati::EIlProssimo(const QString& percorsoServer,
                                      const QString& percorsoLocale) const {
    const DocumentoPreannunciato& atteso = documenti_[prossimo_];
    return atteso.percorsoServer == percorsoServer && atteso.percorsoLocale == percorsoLocale;
}

void DocumentiAnnunciati::Lascia(CanaliSsh& c) {
    if (c.Connessione().Numero() != connessione_) {
        return; // what went ahead went with its connection
    }
    c.Anticipo().Abbandona();
    // Shell fetches still on their way could be large: the shell goes with them.
    if (inviati_ > prossimo_) {
        c.Shell().Interrompi();
    } else if (gruppo_ && c.Shell().Aperto(*gruppo_)) {
        c.Shell().LasciaInSospeso(gruppo_->fine);
    }
}

void DocumentiAnnunciati::RicominciaSu(CanaliSsh& c) {
    sftp_.clear();
    scritti_.clear();
    gruppo_.reset();
    cksum_.clear();
    invii_.clear();
    avviatiSftp_ = inviati_ = inizioGruppo_ = fineGruppo_ = prossimo_;
    connessione_ = c.Connessione().Numero();
}

DocumentoCopiato DocumentiAnnunciati::Scarica(CanaliSsh& c, const AvanzamentoFetch& avanzamento) {
    if (c.Connessione().Numero() != connessione_) {
        RicominciaSu(c);
    }
    DocumentoCopiato copiato =
        c.Vicino() ? ScaricaVicino(c, avanzamento) : ScaricaLontano(c, avanzamento);
    ++prossimo_;
    return copiato;
}

void DocumentiAnnunciati::AvviaCksum(CanaliSsh& c) {
    const qsizetype i = prossimo_;
    if (gruppo_ && !c.Shell().Aperto(*gruppo_)) {
        // The shell closed since (a stop): its answer will never come.
        gruppo_.reset();
        fineGruppo_ = i;
    }
    // cksum first: the server reckons it while the opens and reads are on their way.
    if (i >= fineGruppo_ && !senzaCksum_) {
        QStringList percorsi;
        for (qsizetype j = i; j < std::min(documenti_.size(), i + cksumPerGruppo); ++j) {
            percorsi << documenti_[j].percorsoServer;
        }
        gruppo_ = c.Shell().AvviaCksumGruppo(percorsi);
        inizioGruppo_ = i;
        fineGruppo_ = i + percorsi.size();
    }
}

void DocumentiAnnunciati::AvviaAnticipo(CanaliSsh& c) {
    const qsizetype i = prossimo_;
    if (generazioneSftp_ != c.Anticipo().Generazione()) {
        // Its channel closed since: what it had asked for is gone.
        sftp_.clear();
        scritti_.clear();
        avviatiSftp_ = i;
        generazioneSftp_ = c.Anticipo().Generazione();
    }
    for (; avviatiSftp_ < std::min(documenti_.size(), i + anticipoSftp); ++avviatiSftp_) {
        sftp_[avviatiSftp_] =
            c.Anticipo().Avvia(CodificaPerServer(documenti_[avviatiSftp_].percorsoServer));
    }
}

CanaleShell::Cksum DocumentiAnnunciati::CksumDelServer(CanaliSsh& c) {
    const qsizetype i = prossimo_;
    if (gruppo_) {
        const std::vector<CanaleShell::Cksum> letti =
            c.Shell().LeggiCksumGruppo(*gruppo_, senzaCksum_);
        qsizetype j = inizioGruppo_;
        for (const CanaleShell::Cksum& letto : letti) {
            cksum_[j++] = letto;
        }
        gruppo_.reset();
    }
    CanaleShell::Cksum cksum = cksum_[i];
    cksum_.erase(i);
    if (!cksum && !senzaCksum_) {
        cksum = c.Shell().LeggiCksum(c.Shell().AvviaCksum(documenti_[i].percorsoServer));
    }
    return cksum;
}

DocumentoCopiato DocumentiAnnunciati::ScaricaVicino(CanaliSsh& c,
                                                    const AvanzamentoFetch& avanzamento) {
    const qsizetype i = prossimo_;
    const DocumentoPreannunciato& documento = documenti_[i];
    const SentinellaArmata guardia = c.Connessione().Sorveglianza();
    AvviaCksum(c);
    AvviaAnticipo(c);
    const qsizetype numero = sftp_.at(i);
    const SftpAnticipato::Documento& d = c.Anticipo().Attendi(numero);
    if (d.errore) {
        throw c.Connessione().ErroreCopia(documento.percorsoServer, *d.errore);
    }
    if (d.grande) {
        c.Anticipo().Rilascia(numero);
        sftp_.erase(i);
        return c.Sftp().Scarica(documento.percorsoServer, documento.percorsoLocale, avanzamento,
                                [&] { return CksumDelServer(c); });
    }
    const CanaleShell::Cksum cksum = CksumDelServer(c);
    CrcPosix crc;
    crc.Aggiungi(d.dati.constData(), d.dati.size());
    if (d.cambiato || (cksum && (cksum->second != d.dimensione || cksum->first != crc.Valore()))) {
        throw c.Connessione().ErroreCambiato(documento.percorsoServer);
    }
    if (avanzamento && !avanzamento(0, d.dimensione)) {
        throw ErroreServer(
            QStringLiteral("Copia di %1 interrotta dall'utente.").arg(documento.percorsoServer),
            ErroreServer::Tipo::Annullato);
    }
    std::unique_ptr<FileParziale> locale;
    if (const auto scritto = scritti_.find(i); scritto != scritti_.end()) {
        locale = std::move(scritto->second);
        scritti_.erase(scritto);
    } else {
        locale = NuovaCopia(documento);
        locale->Scrivi(0, d.dati.constData(), d.dimensione, d.dimensione);
        // None written ahead is left: this one and the next ones that are in go to the disk
        // together, at the cost of about one flush. One that cannot is left for its own turn,
        // which writes it again and tells what fails.
        ScriviInAnticipo(c);
        std::vector<FileParziale*> insieme{locale.get()};
        for (const auto& [j, avanti] : scritti_) {
            insieme.push_back(avanti.get());
        }
        FileParziale::ScriviSulDiscoInsieme(insieme);
        std::erase_if(scritti_, [&](const auto& avanti) {
            return std::find(insieme.begin(), insieme.end(), avanti.second.get()) == insieme.end();
        });
    }
    if (d.permessi) {
        locale->PermessiServer(*d.permessi);
    }
    const qint64 dimensione = d.dimensione;
    const QDateTime modifica =
        d.modifica ? QDateTime::fromSecsSinceEpoch(*d.modifica, Qt::UTC) : QDateTime();
    locale->ModificaServer(modifica);
    locale->Conferma(dimensione);
    c.Anticipo().Rilascia(numero); // d goes with it
    sftp_.erase(i);
    if (avanzamento) {
        avanzamento(dimensione, dimensione);
    }
    return {c.Connessione().IndirizzoRaggiunto(), dimensione, modifica, crc.Valore()};
}

void DocumentiAnnunciati::ScriviInAnticipo(CanaliSsh& c) {
    // Whatever fails here is left for the document's own turn to meet and to tell.
    for (qsizetype j = prossimo_ + 1;
         j < avviatiSftp_ && generazioneSftp_ == c.Anticipo().Generazione(); ++j) {
        if (scritti_.count(j) != 0) {
            continue;
        }
        try {
            const SftpAnticipato::Documento* d = c.Anticipo().Pronto(sftp_.at(j));
            if (!d || d->errore || d->grande || d->cambiato) {
                return;
            }
            std::unique_ptr<FileParziale> file = NuovaCopia(documenti_[j]);
            file->Scrivi(0, d->dati.constData(), d->dimensione, d->dimensione);
            scritti_[j] = std::move(file);
        } catch (const ErroreServer&) {
            return;
        }
    }
}

DocumentoCopiato DocumentiAnnunciati::ScaricaLontano(CanaliSsh& c,
                                                     const AvanzamentoFetch& avanzamento) {
    const qsizetype i = prossimo_;
    const DocumentoPreannunciato& documento = documenti_[i];
    const bool conSftp = c.Sftp().Disponibile();
    CanaleShell::Opzioni opzioni;
    opzioni.limite = conSftp ? ssh::limiteShell : std::numeric_limits<qint64>::max();
    opzioni.avanzamento = avanzamento;
    opzioni.maschera = maschera_;
    // A shell opened since (after a stop) knows nothing of what went to the one before.
    if (inviati_ > i && !c.Shell().Aperto(invii_.at(i))) {
        invii_.clear();
        inviati_ = i;
    }
    // Without SFTP a document can be of any size: only the one being read goes out.
    const qsizetype avanti = conSftp ? anticipoShell : 1;
    for (; inviati_ < std::min(documenti_.size(), i + avanti); ++inviati_) {
        invii_[inviati_] = c.Shell().InviaScarica({}, documenti_[inviati_].percorsoServer, opzioni);
    }
    const CanaleShell::Invio invio = invii_.at(i);
    invii_.erase(i);
    return c.ConcludiDallaShell(c.Shell().RiceviScarica(invio, {}, documento.percorsoServer,
                                                        documento.percorsoLocale, opzioni),
                                conSftp, documento.percorsoServer, documento.percorsoLocale,
                                avanzamento);
}
