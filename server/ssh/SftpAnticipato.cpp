// Small documents over an SFTP channel of their own, spoken here rather than through libssh,
// whose opens wait for their answer: the opens, reads and checks of the next documents go out
// while the current one is written, so that a document costs the server's work instead of its
// round trips.
#include "server/ssh/SftpAnticipato.h"

#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/SessioneSftp.h"
#include "server/ssh/StrumentiLibssh.h"

#include "server/AttesaServer.h"

#include <algorithm>
#include <optional>

namespace {
// SFTP version 3, the one that every server speaks.
enum : uchar {
    fxpInit = 1,
    fxpVersion = 2,
    fxpOpen = 3,
    fxpClose = 4,
    fxpRead = 5,
    fxpFstat = 8,
    fxpStat = 17,
    fxpStatus = 101,
    fxpHandle = 102,
    fxpData = 103,
    fxpAttrs = 105,
};
constexpr quint32 apriInLettura = 1;
constexpr quint32 fxOk = 0;
constexpr quint32 fxEof = 1;
// Nothing that we ask for comes in a larger packet: a read's bytes and a few attributes.
constexpr quint32 pacchettoMassimo = ssh::bytesRichiesta + 4096;

void AggiungiIntero(QByteArray& b, quint32 v) {
    const char quattro[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                             static_cast<char>(v >> 8), static_cast<char>(v)};
    b.append(quattro, 4);
}

void AggiungiStringa(QByteArray& b, const QByteArray& s) {
    AggiungiIntero(b, static_cast<quint32>(s.size()));
    b += s;
}

// Reads an SFTP packet's fields in order; any read past its end marks it broken.
class Lettore {
public:
    Lettore(const char* dati, qsizetype lunghezza) : dati_(dati), fine_(lunghezza) {}
    quint32 Intero() {
        if (!Disponibili(4)) {
            return 0;
        }
        const auto* b = reinterpret_cast<const uchar*>(dati_ + pos_);
        pos_ += 4;
        return (quint32{b[0]} << 24) | (quint32{b[1]} << 16) | (quint32{b[2]} << 8) | b[3];
    }
    quint64 Intero64() {
        const quint64 alto = Intero();
        return (alto << 32) | Intero();
    }
    // The string's bytes stay where they are: valid while the packet is.
    std::pair<const char*, qsizetype> Stringa() {
        const quint32 n = Intero();
        if (!Disponibili(n)) {
            return {nullptr, 0};
        }
        const char* inizio = dati_ + pos_;
        pos_ += n;
        return {inizio, static_cast<qsizetype>(n)};
    }
    bool Rotto() const { return rotto_; }

private:
    bool Disponibili(qsizetype n) {
        if (rotto_ || fine_ - pos_ < n) {
            rotto_ = true;
            return false;
        }
        return true;
    }
    const char* dati_;
    qsizetype pos_ = 0;
    qsizetype fine_;
    bool rotto_ = false;
};

struct Attributi {
    bool conDimensione = false;
    quint64 dimensione = 0;
    bool conPermessi = false;
    quint32 permessi = 0;
    bool conTempo = false;
    quint32 modifica = 0;
};

Attributi LeggiAttributi(Lettore& l) {
    Attributi a;
    const quint32 flag = l.Intero();
    if (flag & SSH_FILEXFER_ATTR_SIZE) {
        a.conDimensione = true;
        a.dimensione = l.Intero64();
    }
    if (flag & SSH_FILEXFER_ATTR_UIDGID) {
        l.Intero();
        l.Intero();
    }
    if (flag & SSH_FILEXFER_ATTR_PERMISSIONS) {
        a.conPermessi = true;
        a.permessi = l.Intero();
    }
    if (flag & SSH_FILEXFER_ATTR_ACMODTIME) {
        l.Intero();
        a.conTempo = true;
        a.modifica = l.Intero();
    }
    if (flag & SSH_FILEXFER_ATTR_EXTENDED) {
        const quint32 quante = l.Intero();
        for (quint32 i = 0; i < quante && !l.Rotto(); ++i) {
            l.Stringa();
            l.Stringa();
        }
    }
    return a;
}
} // namespace

SftpAnticipato::SftpAnticipato(ConnessioneSsh& connessione) : connessione_(connessione) {}

SftpAnticipato::~SftpAnticipato() {
    ChiudiCanale();
}

void SftpAnticipato::ChiudiCanale() {
    if (canale_) {
        ssh_channel_close(canale_);
        ssh_channel_free(canale_);
        canale_ = nullptr;
    }
    ricevuti_.clear();
    letti_ = 0;
    richieste_.clear();
    documenti_.clear();
    primo_ = 0;
    ++generazione_;
}

void SftpAnticipato::Abbandona() {
    // Answers still on their way would be taken for the next documents' own: the channel goes.
    if (!richieste_.empty()) {
        ChiudiCanale();
    }
    documenti_.clear();
    primo_ = 0;
}

void SftpAnticipato::Apri() {
    canale_ = ssh_channel_new(connessione_.Sessione());
    if (!canale_ || ssh_channel_open_session(canale_) != SSH_OK ||
        ssh_channel_request_subsystem(canale_, "sftp") != SSH_OK) {
        const QString causa = ssh::TestoErrore(connessione_.Sessione());
        if (canale_) {
            ssh_channel_free(canale_);
            canale_ = nullptr;
        }
        if (!ssh_is_connected(connessione_.Sessione())) {
            connessione_.PersaInRete();
        }
        throw ErroreServer(QStringLiteral("Impossibile avviare SFTP sul server %1 (%2).")
                               .arg(connessione_.Host(), causa));
    }
    QByteArray inizio;
    AggiungiIntero(inizio, 5);
    inizio += static_cast<char>(fxpInit);
    AggiungiIntero(inizio, 3);
    Scrivi(inizio);
    const std::optional<Pacchetto> versione = Prossimo(true);
    if (versione->tipo != fxpVersion) {
        ChiudiCanale();
        throw ErroreServer(
            QStringLiteral("Risposta non valida dal server SFTP %1.").arg(connessione_.Host()));
    }
}

void SftpAnticipato::Scrivi(const QByteArray& dati) {
    if (ssh_channel_write(canale_, dati.constData(), static_cast<uint32_t>(dati.size())) !=
        static_cast<int>(dati.size())) {
        if (connessione_.Guardia().Scattata()) {
            ChiudiCanale();
            connessione_.PersaPerSilenzio();
        }
        ChiudiCanale();
        connessione_.PersaInRete();
    }
}

void SftpAnticipato::Chiedi(qsizetype indice, uchar tipo, const QByteArray& corpo, qint64 posizione,
                            int lunghezza) {
    const quint32 id = ++ultimoId_;
    QByteArray pacchetto;
    pacchetto.reserve(corpo.size() + 9);
    AggiungiIntero(pacchetto, static_cast<quint32>(corpo.size() + 5));
    pacchetto += static_cast<char>(tipo);
    AggiungiIntero(pacchetto, id);
    pacchetto += corpo;
    Scrivi(pacchetto);
    richieste_.emplace(id, Richiesta{indice, tipo, posizione, lunghezza});
    ++Doc(indice).inAttesa;
}

void SftpAnticipato::ChiediConHandle(qsizetype indice, uchar tipo, qint64 posizione,
                                     int lunghezza) {
    QByteArray corpo;
    AggiungiStringa(corpo, Doc(indice).handle);
    if (tipo == fxpRead) {
        AggiungiIntero(corpo, static_cast<quint32>(static_cast<quint64>(posizione) >> 32));
        AggiungiIntero(corpo, static_cast<quint32>(posizione));
        AggiungiIntero(corpo, static_cast<quint32>(lunghezza));
    }
    Chiedi(indice, tipo, corpo, posizione, lunghezza);
}

SftpAnticipato::Documento& SftpAnticipato::Doc(qsizetype indice) {
    return documenti_[static_cast<std::size_t>(indice - primo_)];
}

qsizetype SftpAnticipato::Avvia(const QByteArray& percorso) {
    if (!canale_) {
        Apri();
    }
    if (documenti_.empty() && richieste_.empty()) {
        primo_ = 0;
    }
    const qsizetype indice = primo_ + static_cast<qsizetype>(documenti_.size());
    documenti_.emplace_back();
    documenti_.back().percorso = percorso;
    // Its type first: the server's open of a FIFO would wait for a writer, and every later
    // request with it.
    QByteArray corpo;
    AggiungiStringa(corpo, percorso);
    Chiedi(indice, fxpStat, corpo);
    return indice;
}

std::optional<SftpAnticipato::Pacchetto> SftpAnticipato::Prossimo(bool attendi) {
    for (;;) {
        const qsizetype disponibili = ricevuti_.size() - letti_;
        if (disponibili >= 4) {
            Lettore testa(ricevuti_.constData() + letti_, 4);
            const quint32 lunghezza = testa.Intero();
            if (lunghezza < 5 || lunghezza > pacchettoMassimo) {
                ChiudiCanale();
                throw ErroreServer(QStringLiteral("Risposta non valida dal server SFTP %1.")
                                       .arg(connessione_.Host()));
            }
            if (disponibili >= 4 + static_cast<qsizetype>(lunghezza)) {
                Pacchetto p;
                p.dati = ricevuti_.constData() + letti_ + 4;
                p.lunghezza = static_cast<qsizetype>(lunghezza);
                p.tipo = static_cast<uchar>(p.dati[0]);
                letti_ += 4 + static_cast<qsizetype>(lunghezza);
                return p;
            }
        }
        // What was read is dropped before more comes, so that the buffer stays small.
        if (letti_ > 0) {
            ricevuti_.remove(0, letti_);
            letti_ = 0;
        }
        const qsizetype prima = ricevuti_.size();
        ricevuti_.resize(prima + 65536);
        const int n = ssh_channel_read_nonblocking(canale_, ricevuti_.data() + prima, 65536, 0);
        ricevuti_.resize(prima + std::max(n, 0));
        if (connessione_.Guardia().Scattata()) {
            ChiudiCanale();
            connessione_.PersaPerSilenzio();
        }
        if (n < 0 || (n == 0 && (ssh_channel_is_eof(canale_) || ssh_channel_is_closed(canale_)))) {
            ChiudiCanale();
            if (!ssh_is_connected(connessione_.Sessione())) {
                connessione_.PersaInRete();
            }
            throw ErroreServer(
                QStringLiteral("Il server %1 ha chiuso SFTP.").arg(connessione_.Host()));
        }
        if (n == 0 && !attendi) {
            return std::nullopt;
        }
        if (n == 0) {
            // A wait of 100 ms at most, so that the user can end it.
            if (!Attesa::Continua()) {
                ChiudiCanale();
                throw Attesa::Annullata();
            }
            ssh_channel_poll_timeout(canale_, 100, 0);
        }
    }
}

void SftpAnticipato::Gestisci(const Pacchetto& p) {
    Lettore l(p.dati + 1, p.lunghezza - 1);
    const quint32 id = l.Intero();
    const auto trovata = richieste_.find(id);
    if (l.Rotto() || trovata == richieste_.end()) {
        ChiudiCanale();
        throw ErroreServer(
            QStringLiteral("Risposta non valida dal server SFTP %1.").arg(connessione_.Host()));
    }
    const Richiesta r = trovata->second;
    richieste_.erase(trovata);
    Documento& d = Doc(r.indice);
    --d.inAttesa;
    connessione_.Guardia().Progresso();

    quint32 codice = fxOk;
    QString testo;
    if (p.tipo == fxpStatus) {
        codice = l.Intero();
        const auto [messaggio, lunghezza] = l.Stringa();
        if (messaggio) {
            testo = QString::fromUtf8(messaggio, lunghezza);
        }
    }
    const auto fallito = [&](const QString& causa) {
        if (!d.errore) {
            d.errore = causa;
        }
        d.concluso = true;
    };
    const bool atteso = (r.tipo == fxpStat && (p.tipo == fxpAttrs || p.tipo == fxpStatus)) ||
                        (r.tipo == fxpOpen && (p.tipo == fxpHandle || p.tipo == fxpStatus)) ||
                        (r.tipo == fxpFstat && (p.tipo == fxpAttrs || p.tipo == fxpStatus)) ||
                        (r.tipo == fxpRead && (p.tipo == fxpData || p.tipo == fxpStatus)) ||
                        (r.tipo == fxpClose && p.tipo == fxpStatus);
    if (!atteso) {
        ChiudiCanale();
        throw ErroreServer(
            QStringLiteral("Risposta non valida dal server SFTP %1.").arg(connessione_.Host()));
    }
    if (p.tipo == fxpStatus && r.tipo != fxpClose && !(r.tipo == fxpRead && codice == fxEof)) {
        fallito(SessioneSftp::CausaSftp(codice, testo));
    } else if (r.tipo == fxpStat) {
        const Attributi a = LeggiAttributi(l);
        const quint32 tipo = a.permessi & 0170000U;
        if (a.conPermessi && tipo == 0040000U) {
            fallito(QStringLiteral("è una cartella"));
        } else if (a.conPermessi && tipo != 0100000U) {
            fallito(QStringLiteral("non è un file normale"));
        } else {
            QByteArray corpo;
            AggiungiStringa(corpo, d.percorso);
            AggiungiIntero(corpo, apriInLettura);
            AggiungiIntero(corpo, 0); // no attributes
            Chiedi(r.indice, fxpOpen, corpo);
        }
    } else if (r.tipo == fxpOpen) {
        const auto [handle, lunghezza] = l.Stringa();
        d.handle = QByteArray(handle, lunghezza);
        d.aperto = true;
        ChiediConHandle(r.indice, fxpFstat);
        ChiediConHandle(r.indice, fxpRead, 0, ssh::bytesRichiesta);
        d.chiesti = ssh::bytesRichiesta;
    } else if (r.tipo == fxpFstat) {
        const Attributi a = LeggiAttributi(l);
        if (!d.prima) {
            d.prima = true;
            d.dimensione = a.conDimensione ? static_cast<qint64>(a.dimensione) : -1;
            d.conPermessi = a.conPermessi;
            d.permessi = a.permessi;
            d.conTempo = a.conTempo;
            d.modifica = a.modifica;
            if (a.conPermessi && (a.permessi & 0170000U) == 0040000U) {
                fallito(QStringLiteral("è una cartella"));
            } else if (d.dimensione < 0 || d.dimensione > limite) {
                d.grande = true; // the usual way takes it
                d.concluso = true;
            } else {
                d.dati.resize(d.dimensione);
                // The rest of a document larger than one read.
                for (; d.chiesti < d.dimensione; d.chiesti += ssh::bytesRichiesta) {
                    ChiediConHandle(r.indice, fxpRead, d.chiesti,
                                    static_cast<int>(std::min<qint64>(ssh::bytesRichiesta,
                                                                      d.dimensione - d.chiesti)));
                }
            }
        } else {
            d.dopo = true;
            d.cambiato = d.cambiato || !a.conDimensione ||
                         static_cast<qint64>(a.dimensione) != d.dimensione ||
                         a.modifica != d.modifica;
            d.concluso = true;
        }
    } else if (r.tipo == fxpRead && d.concluso) {
        // Not taken here (too large, failed): what still comes for it goes.
    } else if (r.tipo == fxpRead) {
        if (p.tipo == fxpStatus) {
            // The end of the file: before the size said at the start, it got shorter.
            d.cambiato = d.cambiato || !d.prima || r.posizione < d.dimensione;
        } else {
            const auto [contenuto, quanti] = l.Stringa();
            const qint64 fine = r.posizione + quanti;
            if (!contenuto || quanti > r.lunghezza) {
                ChiudiCanale();
                throw ErroreServer(QStringLiteral("Risposta non valida dal server SFTP %1.")
                                       .arg(connessione_.Host()));
            }
            if (!d.prima) {
                fallito(QStringLiteral("risposta non valida dal server"));
            } else if (fine <= d.dimensione && !d.cambiato) {
                std::copy_n(contenuto, quanti, d.dati.data() + r.posizione);
                d.ricevuti += quanti;
                if (quanti < r.lunghezza && fine < d.dimensione) {
                    // A short read: the rest is asked for again.
                    ChiediConHandle(r.indice, fxpRead, fine,
                                    static_cast<int>(std::min<qint64>(r.lunghezza - quanti,
                                                                      d.dimensione - fine)));
                }
            } else {
                d.cambiato = true; // more than the size said at the start: it grew
            }
        }
    }
    Avanza(r.indice);
}

void SftpAnticipato::Avanza(qsizetype indice) {
    Documento& d = Doc(indice);
    if (!d.aperto || d.chiuso) {
        return;
    }
    if (d.concluso || d.cambiato) {
        // A failure, a document for the usual way, or one that changed: closed at once; the
        // server answers what is still asked before it.
        d.concluso = true;
        d.chiuso = true;
        ChiediConHandle(indice, fxpClose);
    } else if (d.prima && d.inAttesa == 0 && d.ricevuti == d.dimensione) {
        // Every byte in: the size and the time once more, then the file is closed.
        ChiediConHandle(indice, fxpFstat);
        ChiediConHandle(indice, fxpClose);
        d.chiuso = true;
    }
}

SftpAnticipato::Documento& SftpAnticipato::Attendi(qsizetype indice) {
    while (!Finito(Doc(indice))) {
        Gestisci(*Prossimo(true));
    }
    return Doc(indice);
}

const SftpAnticipato::Documento* SftpAnticipato::Pronto(qsizetype indice) {
    if (!canale_) {
        return nullptr;
    }
    while (!Finito(Doc(indice))) {
        const std::optional<Pacchetto> p = Prossimo(false);
        if (!p) {
            return nullptr;
        }
        Gestisci(*p);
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
