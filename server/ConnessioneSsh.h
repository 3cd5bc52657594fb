#pragma once
// One SSH connection to one server: come here for its declaration, its limits and the small
// libssh helpers that every part of it shares.

#include "server/ConfigurazioneSsh.h"
#include "server/FileParziale.h"
#include "server/IndirizzoServer.h"
#include "server/RemoteHostSsh.h"
#include "server/Sentinella.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

class RichiesteAccesso;

namespace ssh {

// Bytes in one SFTP read request and requests kept in flight (8 MiB). OpenSSH's server answers
// short above 261,120 bytes, so each request stays well below; each request, its reply and its
// write cost the same whatever their size, and 128 KiB halves them against 64 KiB, where a
// larger size no longer measurably helps.
constexpr int bytesRichiesta = 128 * 1024;
constexpr int richiesteInVolo = 64;
// libssh 0.10 keeps the channel's receive window at 1,280,000 bytes, which caps one channel far
// below the link. A read of the (empty) error stream with a large count grows the window to
// that count without consuming anything; it is repeated as the data is consumed.
constexpr int finestraSftp = 16 * 1024 * 1024;
constexpr qint64 rinnovoFinestra = qint64{4} * 1024 * 1024;
// Files up to this size come through the shell in one round trip, unless the server is so near
// that SFTP's round trips cost less than starting a process there.
constexpr qint64 limiteShell = qint64{1024} * 1024;

QString TestoErrore(ssh_session sessione);

// libssh's reasons are English: the user reads Italian.
QString CausaDiRete(const QString& inglese);

template <typename T, void (*Libera)(T)> struct Liberatore {
    void operator()(T oggetto) const {
        if (oggetto) {
            Libera(oggetto);
        }
    }
};
using Chiave = std::unique_ptr<std::remove_pointer_t<ssh_key>, Liberatore<ssh_key, ssh_key_free>>;

inline void LiberaAttributi(sftp_attributes a) {
    sftp_attributes_free(a);
}
using AttributiSftp = std::unique_ptr<std::remove_pointer_t<sftp_attributes>,
                                      Liberatore<sftp_attributes, LiberaAttributi>>;

// Secrets leave no copy in memory once used.
void CancellaSegreto(QString& segreto);
void CancellaSegreto(QByteArray& segreto);

} // namespace ssh

// The persistent shell on the server (CanaleShell.cpp): commands with their end markers, the
// keep-alive while they run, and small files in the same exchange as the commands before them.
class CanaleShell final {
    Q_DISABLE_COPY_MOVE(CanaleShell)

public:
    explicit CanaleShell(RemoteHostSsh::Connessione& connessione);
    // Commands sent without waiting (a listing's removals) are let finish before leaving.
    ~CanaleShell();

    // Runs the commands in order; with attendi, waits for them and raises ErroreServer for the
    // first that exits with a status other than 0.
    void Esegui(const QList<QByteArray>& comandi, bool attendi = true);

    // NonNormale: a FIFO, a device or a socket, which are never opened (a FIFO would wait).
    enum class Esito { Copiato, TroppoGrande, NonLeggibile, Cartella, NonNormale };
    struct Opzioni {
        qint64 limite = 0;                      // larger files are not read
        std::chrono::seconds limiteTotale = {}; // the whole exchange, however busy; 0: none
        AvanzamentoFetch avanzamento;
        // Checks the copy against the server's mode, size and cksum (not needed for a listing).
        bool verifica = true;
    };
    // Runs comandiPrima and fetches the file in the same exchange. A failed command among
    // comandiPrima raises its error and reads nothing; a file that changed during the read
    // raises an error and leaves the earlier local file as it was.
    Esito Scarica(const QList<QByteArray>& comandiPrima, const QString& percorsoServer,
                  const QString& percorsoLocale, const Opzioni& opzioni);

    // The same fetch in two halves, so that the next files can be asked for before this one is
    // read: the server sends them one after the other, and each is read in the order of sending.
    struct Invio {
        QList<QByteArray> marcatoriPrima;
        QByteArray intestazione;
        QByteArray fine;
        quint64 shell = 0; // the shell it went to: one opened since knows nothing of it
    };
    Invio InviaScarica(const QList<QByteArray>& comandiPrima, const QString& percorsoServer,
                       const Opzioni& opzioni);
    Esito RiceviScarica(const Invio& invio, const QList<QByteArray>& comandiPrima,
                        const QString& percorsoServer, const QString& percorsoLocale,
                        const Opzioni& opzioni);
    // Whether what was sent can still be read: false once its shell was closed.
    bool Aperto(const Invio& invio) const { return canale_ && invio.shell == aperture_; }

    using Cksum = std::optional<std::pair<quint32, qint64>>;
    // Sends cksum of the file without waiting for it; the answer is read by LeggiCksum.
    QByteArray AvviaCksum(const QString& percorsoServer);
    // CRC and length as cksum prints them, or nothing when the server has no cksum.
    Cksum LeggiCksum(const QByteArray& marcatore);

    // cksum of several files by one process on the server, sent without waiting for it (within
    // the caller's watch, as AvviaCksum and the reads of both). A name
    // with a newline cannot be told apart in its answer and is left out.
    struct CksumGruppo {
        QList<QByteArray> percorsi; // as sent; empty where left out
        QByteArray inizio;
        QByteArray fine;
        quint64 shell = 0;
    };
    CksumGruppo AvviaCksumGruppo(const QStringList& percorsiServer);
    // For each file, its CRC and length; nothing for a file that cksum said nothing of (left
    // out, unreadable). senzaCksum: the server has no cksum at all.
    std::vector<Cksum> LeggiCksumGruppo(const CksumGruppo& gruppo, bool& senzaCksum);
    bool Aperto(const CksumGruppo& gruppo) const { return canale_ && gruppo.shell == aperture_; }
    // Closes the shell with whatever was on its way; the next command opens a new one.
    void Interrompi() { Chiudi(); }
    // A marker that nobody will wait for (its exchange was abandoned): skipped by the next wait.
    void LasciaInSospeso(const QByteArray& marcatore) { ultimoInSospeso_ = marcatore; }

    // The mode bits of an "ls -l" mode field ("-rw-r--r--"), or nothing if it is not one.
    static std::optional<quint32> ModoDaLs(const QByteArray& testo);

private:
    // A status line after a marker is a number or two; anything longer is no answer of ours.
    static constexpr qsizetype lunghezzaMassimaEsito = 64;

    void Apri();
    void Chiudi();
    QByteArray NuovoMarcatore(const char* tipo);
    QByteArray ScriptComando(const QByteArray& comando, const QByteArray& marcatore) const;
    QList<QByteArray> InviaComandi(const QList<QByteArray>& comandi, const QByteArray& coda);
    void Invia(const QByteArray& dati);
    QList<QByteArray> AttendiEsiti(const QList<QByteArray>& marcatori);
    void VerificaEsiti(const QList<QByteArray>& comandi, const QList<QByteArray>& esiti) const;
    void Ricevi();
    QByteArray AttendiMarcatore(const QByteArray& marcatore);
    // What comes before the marker, at most massimo bytes; the marker's status line goes to esito.
    QByteArray LeggiFinoA(const QByteArray& marcatore, qsizetype massimo, QByteArray& esito);

    RemoteHostSsh::Connessione& connessione_;
    ssh_channel canale_ = nullptr;
    quint64 aperture_ = 0;
    QByteArray segno_;
    quint64 sequenza_ = 0;
    QByteArray ricevuti_;
    QByteArray ultimoInSospeso_;
};

// The SFTP session (SessioneSftp.cpp): many reads in flight, the channel window kept wide, and
// how far the server is.
class SessioneSftp final {
    Q_DISABLE_COPY_MOVE(SessioneSftp)

public:
    explicit SessioneSftp(RemoteHostSsh::Connessione& connessione);
    ~SessioneSftp();

    // False for a server without the SFTP subsystem (then the shell does everything).
    bool Disponibile();
    // The round trip of one plain request, measured once per connection.
    qint64 AndataRitornoUs();
    // cksumNoto, when given, says the server's cksum once the last byte is in (one reckoned
    // for many documents at once); otherwise the copy asks the shell for one of its own.
    void Scarica(const QString& percorsoServer, const QString& percorsoLocale,
                 const AvanzamentoFetch& avanzamento,
                 const std::function<CanaleShell::Cksum()>& cksumNoto = {});

    // What an SFTP status code means for the user; testo when it has no words of its own.
    static QString CausaSftp(uint32_t codice, const QString& testo);

private:
    void Apri();
    void Chiudi();
    void AllargaFinestra();
    QString Errore() const;

    RemoteHostSsh::Connessione& connessione_;
    sftp_session sftp_ = nullptr;
    qint64 andataRitornoUs_ = -1;
    bool assente_ = false;
    std::unique_ptr<char[]> bufferFinestra_; // never written: stderr of SFTP stays empty
};

// Small documents over an SFTP channel of their own (SftpAnticipato.cpp), asked for ahead: the
// next documents' opens and reads are on their way while the current one is written.
class SftpAnticipato final {
    Q_DISABLE_COPY_MOVE(SftpAnticipato)

public:
    // Larger documents come the usual way, with the channel window kept wide.
    static constexpr qint64 limite = qint64{256} * 1024;

    struct Documento {
        QByteArray percorso;
        std::optional<QString> errore; // why the server did not give it
        bool grande = false;           // larger than limite: not taken here
        bool cambiato = false;         // its size or time changed while it was read
        qint64 dimensione = -1;
        bool conPermessi = false;
        quint32 permessi = 0;
        QByteArray dati;

        // Where its requests stand.
        QByteArray handle;
        bool aperto = false;
        bool prima = false; // the attributes taken before the read are in
        bool dopo = false;  // and those taken after it
        bool chiuso = false;
        bool concluso = false;
        quint32 modifica = 0;
        qint64 chiesti = 0;
        qint64 ricevuti = 0;
        int inAttesa = 0;
    };

    explicit SftpAnticipato(RemoteHostSsh::Connessione& connessione);
    ~SftpAnticipato();

    // Asks for the document; returns the number by which Attendi knows it.
    qsizetype Avvia(const QByteArray& percorso);
    // Waits until everything of the document is in.
    Documento& Attendi(qsizetype indice);
    // The document if everything of it is in by now: takes what has arrived, waits for nothing.
    const Documento* Pronto(qsizetype indice);
    void Rilascia(qsizetype indice);
    // Drops every document; with answers still on their way, the channel goes too.
    void Abbandona();
    // Changes whenever the channel closes: the numbers given before it mean nothing then.
    quint64 Generazione() const { return generazione_; }

private:
    struct Pacchetto {
        uchar tipo = 0;
        const char* dati = nullptr; // from the type on; valid until the next read
        qsizetype lunghezza = 0;
    };
    struct Richiesta {
        qsizetype indice;
        uchar tipo;
        qint64 posizione;
        int lunghezza;
    };

    void Apri();
    void ChiudiCanale();
    void Scrivi(const QByteArray& dati);
    void Chiedi(qsizetype indice, uchar tipo, const QByteArray& corpo, qint64 posizione = 0,
                int lunghezza = 0);
    void ChiediConHandle(qsizetype indice, uchar tipo, qint64 posizione = 0, int lunghezza = 0);
    // The next whole answer; without attendi, nothing when none has arrived yet.
    std::optional<Pacchetto> Prossimo(bool attendi);
    void Gestisci(const Pacchetto& p);
    static bool Finito(const Documento& d) { return d.concluso && d.inAttesa == 0; }
    void Avanza(qsizetype indice);
    Documento& Doc(qsizetype indice);

    RemoteHostSsh::Connessione& connessione_;
    ssh_channel canale_ = nullptr;
    QByteArray ricevuti_;
    qsizetype letti_ = 0;
    quint32 ultimoId_ = 0;
    std::map<quint32, Richiesta> richieste_;
    std::deque<Documento> documenti_;
    qsizetype primo_ = 0;
    quint64 generazione_ = 0;
};

// The documents announced for a server (DocumentiAnnunciati.cpp), and what went ahead for them
// on one connection.
struct RemoteHostSsh::Annuncio {
    QList<DocumentoPreannunciato> documenti;
    qsizetype prossimo = 0;  // the document that the next fetch should ask for
    quint64 connessione = 0; // the connection that what follows went to

    // Near servers: each document's number among the connection's SftpAnticipato, and the
    // cksum of the documents from inizioGruppo to fineGruppo (excluded) on its way.
    std::map<qsizetype, qsizetype> sftp;
    qsizetype avviatiSftp = 0;
    quint64 generazioneSftp = 0;
    // Documents already in, written ahead of their turn into their temporary files.
    std::map<qsizetype, std::unique_ptr<FileParziale>> scritti;
    std::optional<CanaleShell::CksumGruppo> gruppo;
    qsizetype inizioGruppo = 0;
    qsizetype fineGruppo = 0;
    std::map<qsizetype, CanaleShell::Cksum> cksum;
    bool senzaCksum = false;
    // Far servers: the fetches sent through the shell.
    std::map<qsizetype, CanaleShell::Invio> invii;
    qsizetype inviati = 0;
};

// The connection: opened, checked and logged in by the constructor; its shell channel and its
// SFTP session open on first use. The errors and the watch are shared by both.
class RemoteHostSsh::Connessione final {
    Q_DISABLE_COPY_MOVE(Connessione)

public:
    Connessione(const QString& host, const OpzioniSsh& opzioni, RichiesteAccesso* richieste);
    ~Connessione();

    CanaleShell& Shell() { return *shell_; }
    SessioneSftp& Sftp() { return *sftp_; }
    SftpAnticipato& Anticipo() { return *anticipo_; }

    ssh_session Sessione() const { return sessione_; }
    const QString& Host() const { return host_; }
    // Unique to this connection within the process.
    quint64 Numero() const { return numero_; }

    // The watch over one call: the inactivity limit unless told otherwise, and a limit to the
    // whole call when totale is given.
    SentinellaArmata Sorveglianza(std::chrono::seconds totale = {},
                                  std::chrono::seconds inattivita = {});
    Sentinella& Guardia() { return sentinella_; }

    [[noreturn]] void Persa(const QString& causa) const;
    [[noreturn]] void PersaInRete() const;
    // The watch ended the call: silence, or a call longer than its whole limit.
    [[noreturn]] void PersaPerSilenzio() const;
    [[noreturn]] void Rifiutato(const QString& causa) const;
    ErroreServer ErroreCopia(const QString& percorsoServer, const QString& causa) const;
    // The file's size, time or contents changed between the start and the end of its copy.
    ErroreServer ErroreCambiato(const QString& percorsoServer) const;

private:
    // The OpenSSH client folder: config, known_hosts and keys.
    QString CartellaSsh() const;
    void Collega();
    // ssh_connect up to the key exchange, within secondiConnessione; the user may end it.
    void AttendiCollegamento();
    // libssh reads the client configuration; StrictHostKeyChecking is read here.
    void LeggiConfigurazione();
    // Access: the server's key and the login (AccessoSsh.cpp).
    void VerificaChiaveServer();
    void Autentica();
    bool AutenticaConChiavi();
    bool AutenticaInterattivo();
    bool AutenticaPassword();
    // What the user answers to a login question, as bytes for libssh; throws when cancelled.
    QByteArray ChiediSegreto(const QString& domanda, bool eco);

    QString host_;
    OpzioniSsh opzioni_;
    RichiesteAccesso* richieste_;
    IndirizzoServer indirizzo_;
    ControlloChiaveServer controlloChiave_ = ControlloChiaveServer::Chiedi;
    ssh_session sessione_ = nullptr;
    std::chrono::seconds totaleArmato_{0};
    Sentinella sentinella_;
    std::unique_ptr<CanaleShell> shell_;
    std::unique_ptr<SessioneSftp> sftp_;
    std::unique_ptr<SftpAnticipato> anticipo_;
    quint64 numero_ = 0;
};

// What follows a fetch through the shell: done, refused, or over to SFTP when the server has
// it (a file larger than the shell takes; for an unreadable one SFTP tells exactly why).
void ConcludiDallaShell(RemoteHostSsh::Connessione& c, CanaleShell::Esito esito, bool conSftp,
                        const QString& serverPath, const QString& localPath,
                        const AvanzamentoFetch& avanzamento);

// Runs operazione on the server's connection; a connection that worked before and dropped is
// opened again, once.
template <typename Operazione>
void RemoteHostSsh::ConRiconnessione(const QString& host, Operazione operazione) {
    bool riusata = false;
    try {
        operazione(Collega(host, riusata));
        return;
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() != ErroreServer::Tipo::Connessione) {
            throw;
        }
        connessioni_.erase(host);
        // A connection that worked before and dropped is opened again, once.
        if (!riusata) {
            throw;
        }
    }
    try {
        operazione(Collega(host, riusata));
    } catch (const ErroreServer& errore) {
        if (errore.TipoErrore() == ErroreServer::Tipo::Connessione) {
            connessioni_.erase(host);
        }
        throw;
    }
}
