#include "server/ssh/CanaleSftp.h"

#include "server/AttesaServer.h"
#include "server/ssh/ConnessioneSsh.h"

#include <algorithm>

namespace {
// A read of the (empty) error stream with a large count grows the window to that count
// without consuming anything.
constexpr int finestra = 16 * 1024 * 1024;
// What is asked of libssh at a time while a reply is not whole.
constexpr qsizetype lettura = qsizetype{64} * 1024;
} // namespace

CanaleSftp::CanaleSftp(ConnessioneSsh& connessione) : connessione_(connessione) {}

CanaleSftp::~CanaleSftp() {
    Chiudi();
}

void CanaleSftp::Chiudi() {
    if (canale_) {
        // The server hears of the end before the channel goes.
        ssh_channel_close(canale_.get());
        canale_.reset();
        ++generazione_;
    }
    ricevuti_.clear();
    letti_ = 0;
}

bool CanaleSftp::Apri() {
    canale_.reset(ssh_channel_new(connessione_.Sessione()));
    if (!canale_ || ssh_channel_open_session(canale_.get()) != SSH_OK ||
        ssh_channel_request_subsystem(canale_.get(), "sftp") != SSH_OK) {
        const QString causa = ssh::CausaDiRete(connessione_.Sessione());
        canale_.reset();
        if (!ssh_is_connected(connessione_.Sessione())) {
            connessione_.Persa(QStringLiteral("impossibile avviare SFTP: %1").arg(causa));
        }
        return false; // a server without the SFTP subsystem
    }
    Invia(sftp::RichiestaInit());
    std::optional<sftp::Risposta> versione;
    try {
        versione = Prossima(true);
    } catch (const ErroreServer& errore) {
        // A subsystem that ends at once (a server that refuses SFTP through its login
        // command): the shell does the work. A lost connection or a stop goes on up.
        if (errore.TipoErrore() != ErroreServer::Tipo::Operazione) {
            throw;
        }
        return false;
    }
    if (versione->tipo != sftp::Version) {
        Chiudi();
        return false;
    }
    return true;
}

void CanaleSftp::Invia(const QByteArray& pacchetti) {
    if (ssh_channel_write(canale_.get(), pacchetti.constData(),
                          static_cast<uint32_t>(pacchetti.size())) !=
        static_cast<int>(pacchetti.size())) {
        Perso();
    }
}

void CanaleSftp::Perso() {
    const bool silenzio = connessione_.Guardia().Scattata();
    Chiudi();
    if (silenzio) {
        connessione_.PersaPerSilenzio();
    }
    if (!ssh_is_connected(connessione_.Sessione())) {
        connessione_.PersaInRete();
    }
    throw ErroreServer(QStringLiteral("Il server %1 ha chiuso SFTP.").arg(connessione_.Host()));
}

void CanaleSftp::Rifiuta(const QString& motivo) {
    Chiudi();
    throw ErroreServer(QStringLiteral("Risposta non valida dal server SFTP %1: %2.")
                           .arg(connessione_.Host(), motivo));
}

std::optional<sftp::Risposta> CanaleSftp::Prossima(bool attendi) {
    for (;;) {
        const qsizetype disponibili = ricevuti_.size() - letti_;
        const sftp::Cornice cornice = sftp::MisuraPacchetto(ricevuti_.constData() + letti_,
                                                            disponibili, sftp::pacchettoMassimo);
        if (cornice.esito == sftp::Cornice::Esito::Rotto) {
            Rifiuta(cornice.motivo);
        }
        if (cornice.esito == sftp::Cornice::Esito::Intero) {
            QString motivo;
            const char* inizio = ricevuti_.constData() + letti_ + 4;
            letti_ += cornice.lunghezza;
            std::optional<sftp::Risposta> risposta =
                sftp::LeggiRisposta(inizio, cornice.lunghezza - 4, motivo);
            if (!risposta) {
                Rifiuta(motivo);
            }
            return risposta;
        }
        // What was read is dropped before more comes, so that the buffer stays small: the
        // partial reply moves to the front.
        if (letti_ > 0) {
            ricevuti_.remove(0, letti_);
            letti_ = 0;
        }
        // A good piece at a time, which may bring several small replies; the rest of a large
        // one exactly, so that the next reply starts on a clean buffer and nothing is moved.
        qsizetype voluti = lettura;
        if (disponibili >= 4) {
            const auto* b = reinterpret_cast<const uchar*>(ricevuti_.constData());
            const qsizetype resto =
                4 +
                static_cast<qsizetype>((quint32{b[0]} << 24) | (quint32{b[1]} << 16) |
                                       (quint32{b[2]} << 8) | quint32{b[3]}) -
                disponibili;
            voluti = std::max(voluti, resto);
        }
        const qsizetype prima = ricevuti_.size();
        ricevuti_.resize(prima + voluti);
        const int n = ssh_channel_read_nonblocking(canale_.get(), ricevuti_.data() + prima,
                                                   static_cast<uint32_t>(voluti), 0);
        ricevuti_.resize(prima + std::max(n, 0));
        if (connessione_.Guardia().Scattata() || n < 0 ||
            (n == 0 &&
             (ssh_channel_is_eof(canale_.get()) || ssh_channel_is_closed(canale_.get())))) {
            Perso();
        }
        if (n == 0 && !attendi) {
            return std::nullopt;
        }
        if (n == 0) {
            // A wait of 100 ms at most, so that the user can end it.
            if (!Attesa::Continua()) {
                Chiudi();
                throw Attesa::Annullata();
            }
            ssh_channel_poll_timeout(canale_.get(), 100, 0);
        }
    }
}

void CanaleSftp::AllargaFinestra() {
    if (!bufferFinestra_) {
        bufferFinestra_ = std::make_unique_for_overwrite<char[]>(finestra);
    }
    ssh_channel_read_timeout(canale_.get(), bufferFinestra_.get(), finestra, 1, 0);
}
