// Small documents asked for ahead over an SFTP channel of their own: per document a look (its
// type, size and time), an open, its reads, a last look and the close, all of them sent
// without waiting, each reply handled as it comes.
#include "server/ssh/SftpAnticipato.h"

#include "server/ssh/ConnessioneSsh.h"

#include <algorithm>

SftpAnticipato::SftpAnticipato(ConnessioneSsh& connessione)
    : connessione_(connessione), canale_(connessione) {}

SftpAnticipato::~SftpAnticipato() = default;

void SftpAnticipato::Sincronizza() {
    if (generazione_ != canale_.Generazione()) {
        richieste_.Dimentica();
        documenti_.clear();
        primo_ = 0;
        generazione_ = canale_.Generazione();
    }
}

void SftpAnticipato::Abbandona() {
    // Answers still on their way would be taken for the next documents' own: the channel goes.
    if (!richieste_.Vuota()) {
        canale_.Chiudi();
    }
    richieste_.Dimentica();
    documenti_.clear();
    primo_ = 0;
    generazione_ = canale_.Generazione();
}

SftpAnticipato::Documento& SftpAnticipato::Doc(qsizetype indice) {
    return documenti_[static_cast<std::size_t>(indice - primo_)];
}

void SftpAnticipato::Chiedi(qsizetype indice, sftp::Tipo tipo, QByteArray& lotto, quint64 posizione,
                            quint32 lunghezza) {
    Documento& d = Doc(indice);
    RichiesteSftp::Richiesta richiesta;
    richiesta.tipo = tipo;
    richiesta.documento = indice;
    richiesta.posizione = posizione;
    richiesta.lunghezza = lunghezza;
    const quint32 id = richieste_.Nuova(richiesta);
    switch (tipo) {
    case sftp::Stat:
        lotto += sftp::RichiestaPercorso(sftp::Stat, id, d.percorso);
        break;
    case sftp::Open:
        lotto += sftp::RichiestaOpen(id, d.percorso);
        break;
    case sftp::Read:
        lotto += sftp::RichiestaRead(id, d.handle, posizione, lunghezza);
        break;
    default:
        lotto += sftp::RichiestaHandle(tipo, id, d.handle);
    }
    ++d.inAttesa;
}

qsizetype SftpAnticipato::Avvia(const QByteArray& percorso) {
    Sincronizza();
    if (!canale_.Aperto()) {
        if (!canale_.Apri()) {
            throw ErroreServer(
                QStringLiteral("Impossibile avviare SFTP sul server %1.").arg(connessione_.Host()));
        }
        generazione_ = canale_.Generazione();
    }
    if (documenti_.empty() && richieste_.Vuota()) {
        primo_ = 0;
    }
    const qsizetype indice = primo_ + static_cast<qsizetype>(documenti_.size());
    documenti_.emplace_back();
    documenti_.back().percorso = percorso;
    // Its type first: the server's open of a FIFO would wait for a writer, and every later
    // request with it.
    QByteArray lotto;
    Chiedi(indice, sftp::Stat, lotto);
    canale_.Invia(lotto);
    return indice;
}

void SftpAnticipato::Fallito(Documento& d, const QString& causa) {
    if (!d.errore) {
        d.errore = causa;
    }
    d.concluso = true;
}

void SftpAnticipato::Gestisci(const sftp::Risposta& risposta) {
    QString motivo;
    const std::optional<RichiesteSftp::Richiesta> richiesta = richieste_.Prendi(risposta, motivo);
    if (!richiesta) {
        canale_.Rifiuta(motivo);
    }
    const qsizetype indice = richiesta->documento;
    Documento& d = Doc(indice);
    --d.inAttesa;
    // A reply that brings nothing is no sign of life: a server could send those for ever.
    if (risposta.tipo != sftp::Data || risposta.quanti > 0) {
        connessione_.Guardia().Progresso();
    }
    const bool fineDelFile = richiesta->tipo == sftp::Read && risposta.codice == sftp::fxEof;
    if (risposta.tipo == sftp::Status && richiesta->tipo != sftp::Close && !fineDelFile) {
        Fallito(d, sftp::CausaStato(risposta.codice, risposta.testo));
    } else if (richiesta->tipo == sftp::Stat) {
        SuStat(indice, risposta);
    } else if (richiesta->tipo == sftp::Open) {
        SuOpen(indice, risposta);
    } else if (richiesta->tipo == sftp::Read) {
        SuRead(indice, risposta, *richiesta);
    } else if (richiesta->tipo == sftp::Fstat) {
        SuFstat(indice, risposta);
    }
    Avanza(indice);
}

void SftpAnticipato::SuStat(qsizetype indice, const sftp::Risposta& risposta) {
    // The look before the open gives what the open's own look would: its size, time and mode.
    Documento& d = Doc(indice);
    const sftp::Attributi& a = risposta.attributi;
    const quint32 tipo = a.permessi.value_or(sftp::fileNormale) & sftp::maschera;
    if (tipo == sftp::cartella) {
        Fallito(d, QStringLiteral("è una cartella"));
    } else if (tipo != sftp::fileNormale) {
        Fallito(d, QStringLiteral("non è un file normale"));
    } else if (!a.dimensione || *a.dimensione > quint64{limite}) {
        d.grande = true; // the usual way takes it
        d.concluso = true;
    } else {
        d.dimensione = static_cast<qint64>(*a.dimensione);
        d.permessi = a.permessi;
        d.modifica = a.modifica;
        d.dati.resize(d.dimensione);
        QByteArray lotto;
        Chiedi(indice, sftp::Open, lotto);
        canale_.Invia(lotto);
    }
}

void SftpAnticipato::SuOpen(qsizetype indice, const sftp::Risposta& risposta) {
    Documento& d = Doc(indice);
    d.handle = risposta.handle;
    d.aperto = true;
    QByteArray lotto;
    for (qint64 posizione = 0; posizione < d.dimensione; posizione += sftp::bytesRichiesta) {
        Chiedi(
            indice, sftp::Read, lotto, static_cast<quint64>(posizione),
            static_cast<quint32>(std::min<qint64>(sftp::bytesRichiesta, d.dimensione - posizione)));
    }
    canale_.Invia(lotto);
}

void SftpAnticipato::SuRead(qsizetype indice, const sftp::Risposta& risposta,
                            const RichiesteSftp::Richiesta& richiesta) {
    Documento& d = Doc(indice);
    if (d.concluso) {
        return; // failed or changed: what still comes for it goes
    }
    if (risposta.tipo == sftp::Status) {
        // The end of the file before the size taken at the start: it got shorter.
        d.cambiato = true;
        return;
    }
    const auto posizione = static_cast<qint64>(richiesta.posizione);
    const qint64 fine = posizione + risposta.quanti;
    if (fine > d.dimensione) {
        d.cambiato = true; // more than the size said at the start: it grew
        return;
    }
    QByteArray lotto;
    if (risposta.quanti == 0) {
        if (++d.vuote >= risposteVuoteMassime) {
            Fallito(d, QStringLiteral("il server risponde alle letture senza mandare dati"));
            return;
        }
        Chiedi(indice, sftp::Read, lotto, richiesta.posizione, richiesta.lunghezza);
    } else {
        d.vuote = 0;
        std::copy_n(risposta.dati, risposta.quanti, d.dati.data() + posizione);
        d.ricevuti += risposta.quanti;
        if (risposta.quanti < richiesta.lunghezza) {
            // A short read: the rest is asked for again.
            Chiedi(indice, sftp::Read, lotto, static_cast<quint64>(fine),
                   richiesta.lunghezza - static_cast<quint32>(risposta.quanti));
        }
    }
    if (!lotto.isEmpty()) {
        canale_.Invia(lotto);
    }
}

void SftpAnticipato::SuFstat(qsizetype indice, const sftp::Risposta& risposta) {
    // The last look, once every byte is in: the same size and time as before the open.
    Documento& d = Doc(indice);
    const sftp::Attributi& a = risposta.attributi;
    d.cambiato = d.cambiato || !a.dimensione ||
                 static_cast<qint64>(*a.dimensione) != d.dimensione || a.modifica != d.modifica;
    d.concluso = true;
}

void SftpAnticipato::Avanza(qsizetype indice) {
    Documento& d = Doc(indice);
    if (!d.aperto || d.chiuso) {
        return;
    }
    QByteArray lotto;
    if (d.concluso || d.cambiato) {
        // A failure or a document that changed: closed at once; the server answers what is
        // still asked before it.
        d.concluso = true;
        Chiedi(indice, sftp::Close, lotto);
        d.chiuso = true;
    } else if (d.inAttesa == 0 && d.ricevuti == d.dimensione) {
        Chiedi(indice, sftp::Fstat, lotto);
        Chiedi(indice, sftp::Close, lotto);
        d.chiuso = true;
    }
    if (!lotto.isEmpty()) {
        canale_.Invia(lotto);
    }
}

SftpAnticipato::Documento& SftpAnticipato::Attendi(qsizetype indice) {
    while (!Finito(Doc(indice))) {
        Gestisci(*canale_.Prossima(true));
    }
    return Doc(indice);
}

const SftpAnticipato::Documento* SftpAnticipato::Pronto(qsizetype indice) {
    if (!canale_.Aperto()) {
        return nullptr;
    }
    while (!Finito(Doc(indice))) {
        const std::optional<sftp::Risposta> risposta = canale_.Prossima(false);
        if (!risposta) {
            return nullptr;
        }
        Gestisci(*risposta);
    }
    return &Doc(indice);
}

void SftpAnticipato::Rilascia(qsizetype indice) {
    // Documents go in order: the first is the one just taken.
    if (indice == primo_ && !documenti_.empty()) {
        documenti_.pop_front();
        ++primo_;
    }
}
