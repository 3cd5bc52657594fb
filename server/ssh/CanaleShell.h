#pragma once

#include "server/RemoteHost.h"
#include "server/ssh/ScriptShell.h"
#include "server/ssh/StrumentiLibssh.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <libssh/libssh.h>

class ConnessioneSsh;
class RicezioneFile;

// The persistent shell on the server (CanaleShell.cpp): commands with their end markers, the
// keep-alive while they run, and small files in the same exchange as the commands before them.
class CanaleShell final {
    Q_DISABLE_COPY_MOVE(CanaleShell)

public:
    explicit CanaleShell(ConnessioneSsh& connessione);
    // Commands sent without waiting (a listing's removals) are let finish before leaving.
    ~CanaleShell();

    // Runs the commands in order; with attendi, waits for them and raises ErroreServer for the
    // first that exits with a status other than 0.
    void Esegui(const QList<QByteArray>& comandi, bool attendi = true);

    // NonNormale: a FIFO, a device or a socket, which are never opened (a FIFO would wait).
    enum class Esito { Copiato, TroppoGrande, NonLeggibile, Cartella, NonNormale };
    // How a fetch ended, and what it landed when it did (Copiato).
    struct EsitoScarica {
        Esito esito = Esito::NonLeggibile;
        DocumentoCopiato copiato;
    };
    struct Opzioni {
        qint64 limite = 0;                      // larger files are not read
        std::chrono::seconds limiteTotale = {}; // the whole exchange, however busy; 0: none
        AvanzamentoFetch avanzamento;
        // Checks the copy against the server's mode, size and cksum, and writes it through to
        // the disk; a listing of our own, read at once, needs neither.
        bool verifica = true;
        // The umask for the copy's permissions, when the caller read it already.
        std::optional<quint32> maschera;
    };
    // Runs comandiPrima and fetches the file in the same exchange. A failed command among
    // comandiPrima raises its error and reads nothing; a file that changed during the read
    // raises an error and leaves the earlier local file as it was.
    EsitoScarica Scarica(const QList<QByteArray>& comandiPrima, const QString& percorsoServer,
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
    EsitoScarica RiceviScarica(const Invio& invio, const QList<QByteArray>& comandiPrima,
                               const QString& percorsoServer, const QString& percorsoLocale,
                               const Opzioni& opzioni);
    // Whether what was sent can still be read: false once its shell was closed.
    bool Aperto(const Invio& invio) const { return canale_ && invio.shell == aperture_; }

    using Cksum = script::CrcLunghezza;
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
    // How many times this shell waited for the server's answer to what it sent: the round trips
    // that its exchanges cost (opening a shell waits twice, for the channel and its command).
    // Several writes answered in one wait count once: what costs is waiting.
    quint64 Attese() const { return attese_; }

private:
    // A status line after a marker is a number or two; anything longer is no answer of ours.
    static constexpr qsizetype lunghezzaMassimaEsito = 64;

    void Apri();
    void Chiudi();
    QByteArray NuovoMarcatore(const char* tipo);
    QList<QByteArray> InviaComandi(const QList<QByteArray>& comandi, const QByteArray& coda);
    void Invia(const QByteArray& comandi);
    QList<QByteArray> AttendiEsiti(const QList<QByteArray>& marcatori);
    void VerificaEsiti(const QList<QByteArray>& comandi, const QList<QByteArray>& esiti) const;
    void Ricevi();
    QByteArray AttendiMarcatore(const QByteArray& marcatore);
    // The file's bytes up to the end marker; more than it can hold fails it at once.
    void RiceviFile(const QByteArray& fine, RicezioneFile& ricezione, const QString& percorsoServer,
                    const AvanzamentoFetch& avanzamento, qint64 dimensione);
    // What comes before the marker, at most massimo bytes; the marker's status line goes to esito.
    QByteArray LeggiFinoA(const QByteArray& marcatore, qsizetype massimo, QByteArray& esito);

    ConnessioneSsh& connessione_;
    ssh::Canale canale_;
    quint64 aperture_ = 0;
    QByteArray segno_;
    quint64 sequenza_ = 0;
    QByteArray ricevuti_;
    QByteArray ultimoInSospeso_;
    quint64 attese_ = 0;
    // Whether the wait after the last write was counted already.
    bool attesaContata_ = false;
};
