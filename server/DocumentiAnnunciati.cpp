// The documents announced for a transfer: what goes to the server ahead of them, and how each
// is then taken, checked and written, in the order of the announcement.
#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/ConnessioneSsh.h"
#include "server/CrcPosix.h"
#include "server/FileParziale.h"

#include <algorithm>
#include <limits>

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

void RemoteHostSsh::Preannuncia(const QString& host,
                                const QList<DocumentoPreannunciato>& documenti) {
    LasciaAnnuncio(host);
    if (!documenti.isEmpty()) {
        auto annuncio = std::make_unique<Annuncio>();
        annuncio->documenti = documenti;
        annunci_.emplace(host, std::move(annuncio));
    }
}

void RemoteHostSsh::LasciaAnnuncio(const QString& host) {
    const auto trovato = annunci_.find(host);
    if (trovato == annunci_.end()) {
        return;
    }
    const std::unique_ptr<Annuncio> annuncio = std::move(trovato->second);
    annunci_.erase(trovato);
    const auto connessione = connessioni_.find(host);
    if (connessione == connessioni_.end() ||
        connessione->second->Numero() != annuncio->connessione) {
        return; // what went ahead went with its connection
    }
    Connessione& c = *connessione->second;
    c.Anticipo().Abbandona();
    // Shell fetches still on their way could be large: the shell goes with them.
    if (annuncio->inviati > annuncio->prossimo) {
        c.Shell().Interrompi();
    } else if (annuncio->gruppo && c.Shell().Aperto(*annuncio->gruppo)) {
        c.Shell().LasciaInSospeso(annuncio->gruppo->fine);
    }
}

bool RemoteHostSsh::ScaricaAnnunciato(const QString& host, const QString& serverPath,
                                      const QString& localPath,
                                      const AvanzamentoFetch& avanzamento) {
    const auto trovato = annunci_.find(host);
    if (trovato == annunci_.end()) {
        return false;
    }
    Annuncio& a = *trovato->second;
    const DocumentoPreannunciato& atteso = a.documenti[a.prossimo];
    if (atteso.percorsoServer != serverPath || atteso.percorsoLocale != localPath) {
        LasciaAnnuncio(host);
        return false;
    }
    try {
        ConRiconnessione(host, [&](Connessione& c) {
            if (c.Numero() != a.connessione) {
                // A new connection: nothing of what went ahead is on it.
                a.sftp.clear();
                a.scritti.clear();
                a.gruppo.reset();
                a.cksum.clear();
                a.invii.clear();
                a.avviatiSftp = a.inviati = a.inizioGruppo = a.fineGruppo = a.prossimo;
                a.connessione = c.Numero();
            }
            const bool conSftp = c.Sftp().Disponibile();
            if (conSftp && c.Sftp().AndataRitornoUs() < opzioni_.microsecondiServerVicino) {
                ScaricaVicino(c, a, avanzamento);
            } else {
                ScaricaLontano(c, a, conSftp, avanzamento);
            }
        });
    } catch (const ErroreServer&) {
        // The transfer stops at this document: nothing started for the later ones stays.
        LasciaAnnuncio(host);
        throw;
    }
    if (++a.prossimo == a.documenti.size()) {
        annunci_.erase(host);
    }
    return true;
}

void RemoteHostSsh::ScaricaVicino(Connessione& c, Annuncio& a,
                                  const AvanzamentoFetch& avanzamento) {
    const qsizetype i = a.prossimo;
    const DocumentoPreannunciato& documento = a.documenti[i];
    const SentinellaArmata guardia = c.Sorveglianza();
    const qsizetype quanti = a.documenti.size();
    if (a.gruppo && !c.Shell().Aperto(*a.gruppo)) {
        // The shell closed since (a stop): its answer will never come.
        a.gruppo.reset();
        a.fineGruppo = i;
    }
    // cksum first: the server reckons it while the opens and reads are on their way.
    if (i >= a.fineGruppo && !a.senzaCksum) {
        QStringList percorsi;
        for (qsizetype j = i; j < std::min(quanti, i + cksumPerGruppo); ++j) {
            percorsi << a.documenti[j].percorsoServer;
        }
        a.gruppo = c.Shell().AvviaCksumGruppo(percorsi);
        a.inizioGruppo = i;
        a.fineGruppo = i + percorsi.size();
    }
    if (a.generazioneSftp != c.Anticipo().Generazione()) {
        // Its channel closed since: what it had asked for is gone.
        a.sftp.clear();
        a.scritti.clear();
        a.avviatiSftp = i;
        a.generazioneSftp = c.Anticipo().Generazione();
    }
    for (; a.avviatiSftp < std::min(quanti, i + anticipoSftp); ++a.avviatiSftp) {
        a.sftp[a.avviatiSftp] =
            c.Anticipo().Avvia(CodificaPerServer(a.documenti[a.avviatiSftp].percorsoServer));
    }
    const qsizetype numero = a.sftp.at(i);
    const SftpAnticipato::Documento& d = c.Anticipo().Attendi(numero);
    if (d.errore) {
        throw c.ErroreCopia(documento.percorsoServer, *d.errore);
    }
    // The server's cksum of this document: from its group (read once for all of them), or,
    // when the group said nothing of it, asked for alone.
    const auto cksumDelServer = [&] {
        if (a.gruppo) {
            const std::vector<CanaleShell::Cksum> letti =
                c.Shell().LeggiCksumGruppo(*a.gruppo, a.senzaCksum);
            qsizetype j = a.inizioGruppo;
            for (const CanaleShell::Cksum& letto : letti) {
                a.cksum[j++] = letto;
            }
            a.gruppo.reset();
        }
        CanaleShell::Cksum cksum = a.cksum[i];
        a.cksum.erase(i);
        if (!cksum && !a.senzaCksum) {
            cksum = c.Shell().LeggiCksum(c.Shell().AvviaCksum(documento.percorsoServer));
        }
        return cksum;
    };
    if (d.grande) {
        c.Anticipo().Rilascia(numero);
        a.sftp.erase(i);
        c.Sftp().Scarica(documento.percorsoServer, documento.percorsoLocale, avanzamento,
                         cksumDelServer);
        return;
    }
    const CanaleShell::Cksum cksum = cksumDelServer();
    CrcPosix crc;
    crc.Aggiungi(d.dati.constData(), d.dati.size());
    if (d.cambiato || (cksum && (cksum->second != d.dimensione || cksum->first != crc.Valore()))) {
        throw c.ErroreCambiato(documento.percorsoServer);
    }
    if (avanzamento && !avanzamento(0, d.dimensione)) {
        throw ErroreServer(
            QStringLiteral("Copia di %1 interrotta dall'utente.").arg(documento.percorsoServer),
            ErroreServer::Tipo::Annullato);
    }
    std::unique_ptr<FileParziale> locale;
    if (const auto scritto = a.scritti.find(i); scritto != a.scritti.end()) {
        locale = std::move(scritto->second);
        a.scritti.erase(scritto);
    } else {
        locale = std::make_unique<FileParziale>(documento.percorsoLocale, documento.percorsoServer);
        locale->Scrivi(0, d.dati.constData(), d.dimensione, d.dimensione);
        // None written ahead is left: this one and the next ones that are in go to the disk
        // together, at the cost of about one flush.
        ScriviInAnticipo(c, a);
        locale->ScriviSubitoSulDisco();
        for (auto dopo = a.scritti.begin(); dopo != a.scritti.end();) {
            try {
                dopo->second->ScriviSubitoSulDisco();
                ++dopo;
            } catch (const ErroreServer&) {
                // Left for its own turn, which writes it again and tells what fails.
                dopo = a.scritti.erase(dopo);
            }
        }
    }
    if (d.conPermessi) {
        locale->PermessiServer(d.permessi);
    }
    const qint64 dimensione = d.dimensione;
    locale->Conferma(dimensione);
    c.Anticipo().Rilascia(numero); // d goes with it
    a.sftp.erase(i);
    if (avanzamento) {
        avanzamento(dimensione, dimensione);
    }
}

void RemoteHostSsh::ScriviInAnticipo(Connessione& c, Annuncio& a) {
    // The next documents that are in by now go to their temporary files; their turn still
    // checks and confirms them. Whatever fails here is left for that turn to meet and to tell.
    for (qsizetype j = a.prossimo + 1;
         j < a.avviatiSftp && a.generazioneSftp == c.Anticipo().Generazione(); ++j) {
        if (a.scritti.count(j) != 0) {
            continue;
        }
        try {
            const SftpAnticipato::Documento* d = c.Anticipo().Pronto(a.sftp.at(j));
            if (!d || d->errore || d->grande || d->cambiato) {
                return;
            }
            auto file = std::make_unique<FileParziale>(a.documenti[j].percorsoLocale,
                                                       a.documenti[j].percorsoServer);
            file->Scrivi(0, d->dati.constData(), d->dimensione, d->dimensione);
            a.scritti[j] = std::move(file);
        } catch (const ErroreServer&) {
            return;
        }
    }
}

void RemoteHostSsh::ScaricaLontano(Connessione& c, Annuncio& a, bool conSftp,
                                   const AvanzamentoFetch& avanzamento) {
    const qsizetype i = a.prossimo;
    const DocumentoPreannunciato& documento = a.documenti[i];
    CanaleShell::Opzioni opzioni;
    opzioni.limite = conSftp ? ssh::limiteShell : std::numeric_limits<qint64>::max();
    opzioni.avanzamento = avanzamento;
    // A shell opened since (after a stop) knows nothing of what went to the one before.
    if (a.inviati > i && !c.Shell().Aperto(a.invii.at(i))) {
        a.invii.clear();
        a.inviati = i;
    }
    // Without SFTP a document can be of any size: only the one being read goes out.
    const qsizetype avanti = conSftp ? anticipoShell : 1;
    for (; a.inviati < std::min(a.documenti.size(), i + avanti); ++a.inviati) {
        a.invii[a.inviati] =
            c.Shell().InviaScarica({}, a.documenti[a.inviati].percorsoServer, opzioni);
    }
    const CanaleShell::Invio invio = a.invii.at(i);
    a.invii.erase(i);
    ConcludiDallaShell(c,
                       c.Shell().RiceviScarica(invio, {}, documento.percorsoServer,
                                               documento.percorsoLocale, opzioni),
                       conSftp, documento.percorsoServer, documento.percorsoLocale, avanzamento);
}
