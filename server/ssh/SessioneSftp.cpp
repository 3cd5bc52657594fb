// Files over SFTP: many reads in flight, the channel window kept wide, a session that is
// dropped whenever replies could still be on their way.
#include "server/ssh/SessioneSftp.h"

#include "server/ssh/ConnessioneSsh.h"
#include "server/ssh/StrumentiLibssh.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/pc/CrcPosix.h"
#include "server/pc/FileParziale.h"

#include <QElapsedTimer>
#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include <fcntl.h>
#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {
// Read requests go out this many at a time.
constexpr qint64 lottoRichieste = 8;

// Holds back what is sent on the socket while it lives, so that a batch of small packets
// leaves as one segment (Linux); elsewhere each packet goes as it is sent.
class Tappo final {
    Q_DISABLE_COPY_MOVE(Tappo)

public:
    explicit Tappo(socket_t presa) : presa_(presa) { Imposta(1); }
    ~Tappo() { Imposta(0); }

private:
    void Imposta(int valore) {
#ifdef Q_OS_LINUX
        setsockopt(presa_, IPPROTO_TCP, TCP_CORK, &valore, sizeof valore);
#else
        (void)valore;
        (void)presa_;
#endif
    }
    socket_t presa_;
};

// The checksum needs the bytes in file order; replies to re-asked short reads come later, so
// they wait here (at most the requests in flight) until the bytes before them are in.
class CrcInOrdine {
public:
    void Aggiungi(qint64 posizione, const char* dati, int quanti) {
        if (posizione != crc_.Lunghezza()) {
            inAttesa_.emplace(posizione, QByteArray(dati, quanti));
            return;
        }
        crc_.Aggiungi(dati, quanti);
        for (auto dopo = inAttesa_.find(crc_.Lunghezza()); dopo != inAttesa_.end();
             dopo = inAttesa_.find(crc_.Lunghezza())) {
            crc_.Aggiungi(dopo->second.constData(), dopo->second.size());
            inAttesa_.erase(dopo);
        }
    }
    quint32 Valore() const { return inAttesa_.empty() ? crc_.Valore() : 0; }

private:
    CrcPosix crc_;
    std::map<qint64, QByteArray> inAttesa_;
};
// The replies to the reads, taken from the channel here rather than by libssh, which would
// block until a reply is whole: a server stalled half-way through one would then hold the wait
// with no way for the user to end it.
class RisposteLettura {
public:
    struct Risposta {
        uint32_t id = 0;
        bool dati = false; // SSH_FXP_DATA; else SSH_FXP_STATUS, with its code and text
        const char* byte = nullptr;
        int lunghezza = 0;
        uint32_t codice = 0;
        QString testo;
    };

    explicit RisposteLettura(ssh_channel canale) : canale_(canale) {}

    // The next reply, once whole; attendi runs before each pause of up to 100 ms. Nothing when
    // the channel ended or failed, or the reply is none that a read can have.
    template <typename Attendi> std::optional<Risposta> Prossima(Attendi attendi) {
        // Emptied, not freed: the next reply reuses the same memory.
        pacchetto_.resize(0);
        qsizetype voluti = 4;
        for (;;) {
            if (pacchetto_.size() == 4 && voluti == 4) {
                const quint32 lunghezza = Intero(0);
                // A data reply to a read of ours, or a status with a short text.
                if (lunghezza < 9 || lunghezza > ssh::bytesRichiesta + 1024) {
                    return std::nullopt;
                }
                voluti = 4 + static_cast<qsizetype>(lunghezza);
            }
            if (pacchetto_.size() == voluti && voluti > 4) {
                return Analizza();
            }
            const qsizetype prima = pacchetto_.size();
            pacchetto_.resize(voluti);
            const int letti = ssh_channel_read_nonblocking(
                canale_, pacchetto_.data() + prima, static_cast<uint32_t>(voluti - prima), 0);
            pacchetto_.resize(prima + std::max(letti, 0));
            if (letti < 0) {
                return std::nullopt;
            }
            if (letti == 0) {
                attendi();
                ssh_channel_poll_timeout(canale_, 100, 0);
            }
        }
    }

private:
    quint32 Intero(qsizetype dove) const {
        const auto* b = reinterpret_cast<const uchar*>(pacchetto_.constData() + dove);
        return (quint32{b[0]} << 24) | (quint32{b[1]} << 16) | (quint32{b[2]} << 8) | b[3];
    }

    std::optional<Risposta> Analizza() const {
        Risposta risposta;
        const auto tipo = static_cast<uchar>(pacchetto_[4]);
        risposta.id = Intero(5);
        if (tipo == SSH_FXP_DATA && pacchetto_.size() >= 13 &&
            Intero(9) == static_cast<quint32>(pacchetto_.size() - 13)) {
            risposta.dati = true;
            risposta.byte = pacchetto_.constData() + 13;
            risposta.lunghezza = static_cast<int>(pacchetto_.size() - 13);
            return risposta;
        }
        if (tipo == SSH_FXP_STATUS && pacchetto_.size() >= 13) {
            risposta.codice = Intero(9);
            if (pacchetto_.size() >= 17 &&
                static_cast<qsizetype>(Intero(13)) <= pacchetto_.size() - 17) {
                risposta.testo = QString::fromUtf8(pacchetto_.constData() + 17, Intero(13));
            }
            return risposta;
        }
        return std::nullopt;
    }

    ssh_channel canale_;
    QByteArray pacchetto_;
};

} // namespace

SessioneSftp::SessioneSftp(ConnessioneSsh& connessione) : connessione_(connessione) {}

SessioneSftp::~SessioneSftp() {
    Chiudi();
}

void SessioneSftp::Apri() {
    sftp_ = sftp_new(connessione_.Sessione());
    if (!sftp_ || sftp_init(sftp_) != SSH_OK) {
        const QString causa = ssh::TestoErrore(connessione_.Sessione());
        Chiudi();
        if (ssh_is_connected(connessione_.Sessione())) {
            // A server without the SFTP subsystem: the shell does all the work.
            assente_ = true;
            return;
        }
        connessione_.Persa(QStringLiteral("impossibile avviare SFTP (%1)").arg(causa));
    }
}

bool SessioneSftp::Disponibile() {
    if (!sftp_ && !assente_) {
        const SentinellaArmata guardia = connessione_.Sorveglianza();
        Apri();
    }
    return !assente_;
}

qint64 SessioneSftp::AndataRitornoUs() {
    if (andataRitornoUs_ < 0) {
        const SentinellaArmata guardia = connessione_.Sorveglianza();
        if (!sftp_) {
            Apri();
        }
        // A request that the server answers at once tells how far it is; the start of the
        // SFTP session would count the server's process start too. The shortest of three: a
        // busy moment on either side must not make a near server look far.
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer tempo;
            tempo.start();
            char* cartella = sftp_canonicalize_path(sftp_, ".");
            const qint64 us = tempo.nsecsElapsed() / 1000;
            ssh_string_free_char(cartella);
            if (!ssh_is_connected(connessione_.Sessione())) {
                Chiudi();
                connessione_.PersaInRete();
            }
            andataRitornoUs_ = andataRitornoUs_ < 0 ? us : std::min(andataRitornoUs_, us);
        }
    }
    return andataRitornoUs_;
}

void SessioneSftp::AllargaFinestra() {
    if (!bufferFinestra_) {
        bufferFinestra_.reset(new char[ssh::finestraSftp]);
    }
    ssh_channel_read_timeout(sftp_->channel, bufferFinestra_.get(), ssh::finestraSftp, 1, 0);
}

void SessioneSftp::Chiudi() {
    if (sftp_) {
        sftp_free(sftp_);
        sftp_ = nullptr;
    }
}

QString SessioneSftp::Errore() const {
    return CausaSftp(static_cast<uint32_t>(sftp_get_error(sftp_)),
                     ssh::TestoErrore(connessione_.Sessione()));
}

QString SessioneSftp::CausaSftp(uint32_t codice, const QString& testo) {
    switch (codice) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("il file non esiste");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("permesso negato");
    default:
        return testo;
    }
}

void SessioneSftp::Scarica(const QString& percorsoServer, const QString& percorsoLocale,
                           const AvanzamentoFetch& avanzamento,
                           const std::function<CanaleShell::Cksum()>& cksumNoto) {
    const SentinellaArmata guardia = connessione_.Sorveglianza();
    // The server file is closed on every way out, and always before its SFTP session goes.
    struct FileAperto {
        sftp_file f = nullptr;
        void Chiudi() {
            if (f) {
                sftp_close(f);
                f = nullptr;
            }
        }
        ~FileAperto() { Chiudi(); }
    } file;
    const auto persaSeScattata = [&] {
        if (connessione_.Guardia().Scattata()) {
            file.Chiudi();
            Chiudi();
            connessione_.PersaPerSilenzio();
        }
    };
    if (!sftp_) {
        Apri();
    }
    if (!sftp_) {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("il server non offre SFTP"));
    }
    // The server reckons its cksum while the file is opened and read; its answer waits in the
    // shell's channel until the last byte is here. Left unread, the next wait skips it.
    struct CksumInCorso {
        CanaleShell& shell;
        QByteArray marcatore;
        bool letto = false;
        ~CksumInCorso() {
            if (!letto) {
                shell.LasciaInSospeso(marcatore);
            }
        }
    } cksum{connessione_.Shell(),
            cksumNoto ? QByteArray() : connessione_.Shell().AvviaCksum(percorsoServer),
            static_cast<bool>(cksumNoto)};
    const QByteArray percorso = CodificaPerServer(percorsoServer);
    // Its type first: the server's open of a FIFO would wait for a writer. A file that cannot
    // be looked at is left to the open, which says why.
    if (const ssh::AttributiSftp tipo(sftp_stat(sftp_, percorso.constData())); tipo) {
        if (tipo->type == SSH_FILEXFER_TYPE_DIRECTORY) {
            throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("è una cartella"));
        }
        if (tipo->type != SSH_FILEXFER_TYPE_REGULAR) {
            throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("non è un file normale"));
        }
    }
    persaSeScattata();
    file.f = sftp_open(sftp_, percorso.constData(), O_RDONLY, 0);
    persaSeScattata();
    if (!file.f) {
        if (!ssh_is_connected(connessione_.Sessione())) {
            Chiudi();
            connessione_.PersaInRete();
        }
        throw connessione_.ErroreCopia(percorsoServer, Errore());
    }
    // The size is taken before any read starts: libssh cannot stat while reads are pending.
    const ssh::AttributiSftp attributi(sftp_fstat(file.f));
    persaSeScattata();
    if (!attributi) {
        throw connessione_.ErroreCopia(percorsoServer, Errore());
    }
    if (attributi->type == SSH_FILEXFER_TYPE_DIRECTORY) {
        throw connessione_.ErroreCopia(percorsoServer, QStringLiteral("è una cartella"));
    }
    const qint64 dimensione = static_cast<qint64>(attributi->size);

    FileParziale locale(percorsoLocale, percorsoServer);
    CrcInOrdine crc;
    struct Richiesta {
        uint32_t id;
        qint64 posizione;
        int lunghezza;
    };
    std::deque<Richiesta> inVolo;
    qint64 prossima = 0;
    qint64 ricevuti = 0;
    RisposteLettura risposte(sftp_->channel);
    bool abbandona = false; // pending replies remain: this SFTP session cannot be reused

    const auto chiedi = [&](qint64 posizione, int lunghezza) {
        // An explicit offset for every request: libssh's implicit one goes wrong on short reads.
        sftp_seek64(file.f, static_cast<uint64_t>(posizione));
        const int id = sftp_async_read_begin(file.f, static_cast<uint32_t>(lunghezza));
        if (id < 0) {
            abbandona = true;
            throw connessione_.ErroreCopia(percorsoServer, Errore());
        }
        inVolo.push_back({static_cast<uint32_t>(id), posizione, lunghezza});
    };
    // The requests go out in batches, as one segment: each segment costs the same to send and
    // wakes the server once, whatever it carries. A batch waits for its room in the window of
    // requests unless it is the file's last.
    const auto riempi = [&] {
        const auto liberi =
            static_cast<qint64>(ssh::richiesteInVolo) - static_cast<qint64>(inVolo.size());
        if (prossima >= dimensione ||
            (liberi < lottoRichieste && dimensione - prossima > liberi * ssh::bytesRichiesta)) {
            return;
        }
        const Tappo tappo(ssh_get_fd(connessione_.Sessione()));
        while (inVolo.size() < static_cast<std::size_t>(ssh::richiesteInVolo) &&
               prossima < dimensione) {
            const int lunghezza =
                static_cast<int>(std::min<qint64>(ssh::bytesRichiesta, dimensione - prossima));
            chiedi(prossima, lunghezza);
            prossima += lunghezza;
        }
    };

    qint64 prossimoRinnovo = 0;
    try {
        riempi();
        while (!inVolo.empty()) {
            // Each reply is awaited 100 ms at a time, so that the user can end the wait.
            const auto risposta = risposte.Prossima([&] {
                persaSeScattata();
                if (!Attesa::Continua()) {
                    throw Attesa::Annullata();
                }
            });
            persaSeScattata();
            const auto trovata =
                risposta ? std::find_if(inVolo.begin(), inVolo.end(),
                                        [&](const Richiesta& r) { return r.id == risposta->id; })
                         : inVolo.end();
            if (trovata == inVolo.end()) {
                abbandona = true;
                if (!ssh_is_connected(connessione_.Sessione())) {
                    connessione_.PersaInRete();
                }
                throw connessione_.ErroreCopia(
                    percorsoServer,
                    risposta ? QStringLiteral("risposta non valida dal server") : Errore());
            }
            const Richiesta richiesta = *trovata;
            inVolo.erase(trovata);
            if (!risposta->dati && risposta->codice != SSH_FX_EOF) {
                abbandona = true;
                throw connessione_.ErroreCopia(percorsoServer,
                                               CausaSftp(risposta->codice, risposta->testo));
            }
            if (!risposta->dati || risposta->lunghezza == 0) {
                abbandona = true;
                throw connessione_.ErroreCopia(
                    percorsoServer, QStringLiteral("il file si è accorciato durante la copia"));
            }
            connessione_.Guardia().Progresso();
            const int validi = std::min(risposta->lunghezza, richiesta.lunghezza);
            locale.Scrivi(richiesta.posizione, risposta->byte, validi, dimensione);
            crc.Aggiungi(richiesta.posizione, risposta->byte, validi);
            ricevuti += validi;
            if (dimensione > ssh::rinnovoFinestra && ricevuti >= prossimoRinnovo) {
                AllargaFinestra();
                prossimoRinnovo = ricevuti + ssh::rinnovoFinestra;
            }
            if (validi < richiesta.lunghezza) {
                // A short read: the rest is asked for again.
                chiedi(richiesta.posizione + validi, richiesta.lunghezza - validi);
            }
            riempi();
            if (avanzamento && !avanzamento(ricevuti, dimensione)) {
                throw ErroreServer(
                    QStringLiteral("Copia di %1 interrotta dall'utente.").arg(percorsoServer),
                    ErroreServer::Tipo::Annullato);
            }
        }
    } catch (...) {
        // Replies still on their way would confuse the next file of this SFTP session, and the
        // file's close would wait for every one of them: the channel closes first, so that the
        // close returns at once, and the session goes with it.
        if (sftp_ && (abbandona || !inVolo.empty())) {
            ssh_channel_close(sftp_->channel);
            file.Chiudi();
            Chiudi();
        } else {
            file.Chiudi();
        }
        throw;
    }
    // After the last byte: the same size and time as at the start, and what cksum read is what
    // came, or the file was changing under the copy.
    const ssh::AttributiSftp dopo(sftp_fstat(file.f));
    file.Chiudi();
    if (connessione_.Guardia().Scattata()) {
        Chiudi();
        connessione_.PersaPerSilenzio();
    }
    if (!dopo) {
        throw connessione_.ErroreCopia(percorsoServer, Errore());
    }
    const CanaleShell::Cksum cksumServer =
        cksumNoto ? cksumNoto() : cksum.shell.LeggiCksum(cksum.marcatore);
    cksum.letto = true;
    if (ricevuti != dimensione) {
        throw connessione_.ErroreCopia(
            percorsoServer, QStringLiteral("ricevuti %1 byte su %2").arg(ricevuti).arg(dimensione));
    }
    const bool uguale =
        static_cast<qint64>(dopo->size) == dimensione && dopo->mtime == attributi->mtime &&
        dopo->mtime64 == attributi->mtime64 &&
        (!cksumServer || (cksumServer->second == dimensione && cksumServer->first == crc.Valore()));
    if (!uguale) {
        throw connessione_.ErroreCambiato(percorsoServer);
    }
    if (attributi->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        locale.PermessiServer(attributi->permissions);
    }
    const QDateTime modifica = (attributi->flags & SSH_FILEXFER_ATTR_ACMODTIME)
                                   ? QDateTime::fromSecsSinceEpoch(attributi->mtime, Qt::UTC)
                                   : QDateTime();
    locale.ModificaServer(modifica);
    locale.Conferma(dimensione);
    connessione_.Copiato(dimensione, modifica, crc.Valore());
    if (avanzamento) {
        avanzamento(dimensione, dimensione);
    }
}
