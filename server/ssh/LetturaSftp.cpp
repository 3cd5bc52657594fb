/*
 * Reads one open SFTP file into its local partial copy. Leggi keeps read requests in flight,
 * Riempi sends new ones in batches, and Accogli writes each reply at its offset and asks again for
 * what a short reply left out. AggiungiAlCrc feeds the bytes to the CRC in file order and parks
 * replies that arrive early. The CRC's length is the first byte still missing, and it bounds both
 * how far the requests reach and how much can be parked.
 */
#include "server/ssh/LetturaSftp.h"

#include "server/pc/FileParziale.h"
#include "server/ssh/CanaleSftp.h"
#include "server/ssh/ConnessioneSsh.h"

#include <algorithm>

namespace {
// Read requests go out this many at a time.
constexpr qint64 lottoRichieste = 8;
// The channel's window is widened again after this many bytes.
constexpr qint64 rinnovoFinestra = qint64{4} * 1024 * 1024;
} // namespace

LetturaSftp::LetturaSftp(ConnessioneSsh& connessione, CanaleSftp& canale, RichiesteSftp& richieste,
                         const QByteArray& handle, qint64 dimensione, FileParziale& locale,
                         const QString& percorsoServer)
    : connessione_(connessione), canale_(canale), richieste_(richieste), handle_(handle),
      dimensione_(dimensione), locale_(locale), percorsoServer_(percorsoServer) {}

void LetturaSftp::Leggi(const AvanzamentoFetch& avanzamento) {
    Riempi();
    // Each reply frees a slot, and Riempi refills it, so the loop runs until every request up to
    // dimensione_ has been answered.
    while (inVolo_ > 0) {
        const sftp::Risposta risposta = *canale_.Prossima(true);
        QString motivo;
        const std::optional<RichiesteSftp::Richiesta> richiesta =
            richieste_.Prendi(risposta, motivo);
        if (!richiesta) {
            canale_.Rifiuta(motivo);
        }
        --inVolo_; // only reads are on their way

        Accogli(risposta, *richiesta);
        Riempi();
        if (avanzamento && !avanzamento(ricevuti_, dimensione_)) {
            throw ErroreServer(
                QStringLiteral("Copia di %1 interrotta dall'utente.").arg(percorsoServer_),
                ErroreServer::Tipo::Annullato);
        }
    }
    // The file counts as done only if the bytes received match the size and no parked piece is
    // still waiting for an earlier one.
    if (ricevuti_ != dimensione_ || !inAttesa_.empty()) {
        throw connessione_.ErroreCopia(
            percorsoServer_,
            QStringLiteral("ricevuti %1 byte su %2").arg(ricevuti_).arg(dimensione_));
    }
}

void LetturaSftp::Riempi() {
    // Never further than the window past the first byte still missing: a server that holds
    // back one reply gets no more requests meanwhile.
    const qint64 limite =
        std::min(dimensione_, crc_.Lunghezza() + qint64{richiesteInVolo} * sftp::bytesRichiesta);
    const qint64 liberi = richiesteInVolo - inVolo_;
    // A batch waits for its room in the window of requests unless it is the file's last.
    if (prossima_ >= limite ||
        (liberi < lottoRichieste && limite - prossima_ > liberi * sftp::bytesRichiesta)) {
        return;
    }
    QByteArray lotto;
    while (inVolo_ < richiesteInVolo && prossima_ < limite) {
        // The last request stops at limite, so it can be shorter than bytesRichiesta.
        const qint64 lunghezza = std::min<qint64>(sftp::bytesRichiesta, limite - prossima_);
        Chiedi(prossima_, lunghezza, lotto);
        prossima_ += lunghezza;
    }
    canale_.Invia(lotto);
}

void LetturaSftp::Chiedi(qint64 posizione, qint64 lunghezza, QByteArray& lotto) {
    RichiesteSftp::Richiesta richiesta;
    richiesta.tipo = sftp::Read;
    richiesta.posizione = static_cast<quint64>(posizione);
    richiesta.lunghezza = static_cast<quint32>(lunghezza);
    // Nuova records the request so that Prendi can match its reply by the id carried in the
    // packet.
    lotto += sftp::RichiestaRead(richieste_.Nuova(richiesta), handle_, richiesta.posizione,
                                 richiesta.lunghezza);
    ++inVolo_;
}

void LetturaSftp::Accogli(const sftp::Risposta& risposta,
                          const RichiesteSftp::Richiesta& richiesta) {
    // Any status other than end of file is the server's own error for this read.
    if (risposta.tipo == sftp::Status && risposta.codice != sftp::fxEof) {
        throw connessione_.ErroreCopia(percorsoServer_,
                                       sftp::CausaStato(risposta.codice, risposta.testo));
    }
    // The end of the file before the size that the server gave.
    if (risposta.tipo == sftp::Status) {
        throw connessione_.ErroreCopia(percorsoServer_,
                                       QStringLiteral("il file si è accorciato durante la copia"));
    }
    if (risposta.quanti == 0) {
        throw connessione_.ErroreCopia(
            percorsoServer_, QStringLiteral("il server ha risposto a una lettura senza dati"));
    }
    const auto posizione = static_cast<qint64>(richiesta.posizione);
    locale_.Scrivi(posizione, risposta.dati, risposta.quanti, dimensione_);
    if (AggiungiAlCrc(posizione, risposta.dati, risposta.quanti)) {
        connessione_.Guardia().Progresso();
    }
    ricevuti_ += risposta.quanti;
    // The window is widened once every 4 MiB received, and only for files larger than 4 MiB.
    // Because prossimoRinnovo_ starts at 0, the first reply of such a file already widens it.
    if (dimensione_ > rinnovoFinestra && ricevuti_ >= prossimoRinnovo_) {
        canale_.AllargaFinestra();
        prossimoRinnovo_ = ricevuti_ + rinnovoFinestra;
    }
    // A request for L bytes at 0 that brings back 1000 bytes is followed by a request at 1000 for
    // L-1000. Chiedi also raises inVolo_, so Leggi waits for that reply too.
    if (risposta.quanti < richiesta.lunghezza) {
        // A short read: the rest is asked for again.
        QByteArray lotto;
        Chiedi(posizione + risposta.quanti, richiesta.lunghezza - risposta.quanti, lotto);
        canale_.Invia(lotto);
    }
}

bool LetturaSftp::AggiungiAlCrc(qint64 posizione, const char* dati, qint64 quanti) {
    // The data is copied, because the reply's buffer does not outlive this call.
    if (posizione != crc_.Lunghezza()) {
        inAttesa_.emplace(posizione, QByteArray(dati, quanti));
        return false;
    }
    crc_.Aggiungi(dati, quanti);
    // With pieces parked at 100 and 200, the arrival of bytes 0..100 drains the piece at 100 and
    // then the piece at 200, each found at the CRC's new length.
    for (auto dopo = inAttesa_.find(crc_.Lunghezza()); dopo != inAttesa_.end();
         dopo = inAttesa_.find(crc_.Lunghezza())) {
        crc_.Aggiungi(dopo->second.constData(), dopo->second.size());
        inAttesa_.erase(dopo);
    }
    return true;
}
