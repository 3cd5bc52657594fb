#pragma once

#include "server/sftp/RichiesteSftp.h"
#include "server/ssh/CanaleSftp.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>

class ConnessioneSsh;

// Small documents over an SFTP channel of their own, asked for ahead: the next documents'
// looks, opens and reads are on their way while the current one is written, so that a
// document costs the server's work instead of its round trips.
class SftpAnticipato final {
    Q_DISABLE_COPY_MOVE(SftpAnticipato)

public:
    // Larger documents come the usual way, with the channel window kept wide.
    static constexpr qint64 limite = qint64{256} * 1024;
    // Replies without a byte to a read, one after the other, that fail the document: a server
    // that sends nothing must not be asked the same thing for ever.
    static constexpr int risposteVuoteMassime = 3;

    struct Documento {
        QByteArray percorso;
        std::optional<QString> errore; // why the server did not give it
        bool grande = false;           // larger than limite: not taken here
        bool cambiato = false;         // its size or time changed while it was read
        qint64 dimensione = -1;
        std::optional<quint32> permessi;
        QByteArray dati;

        // Where its requests stand.
        QByteArray handle;
        bool aperto = false;
        bool chiuso = false;
        bool concluso = false;
        std::optional<quint32> modifica;
        qint64 ricevuti = 0;
        int inAttesa = 0;
        int vuote = 0; // replies without a byte in a row
    };

    explicit SftpAnticipato(ConnessioneSsh& connessione);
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
    quint64 Generazione() const { return canale_.Generazione(); }

private:
    // The channel closed since the last look: what was asked on it is gone.
    void Sincronizza();
    void Chiedi(qsizetype indice, sftp::Tipo tipo, QByteArray& lotto, quint64 posizione = 0,
                quint32 lunghezza = 0);
    void Gestisci(const sftp::Risposta& risposta);
    // One handler for each request that a reply answers.
    void SuStat(qsizetype indice, const sftp::Risposta& risposta);
    void SuOpen(qsizetype indice, const sftp::Risposta& risposta);
    void SuRead(qsizetype indice, const sftp::Risposta& risposta,
                const RichiesteSftp::Richiesta& richiesta);
    void SuFstat(qsizetype indice, const sftp::Risposta& risposta);
    static void Fallito(Documento& d, const QString& causa);
    // What the document needs next once a reply is in: the rest of its reads, or its last
    // look and its close.
    void Avanza(qsizetype indice);
    static bool Finito(const Documento& d) { return d.concluso && d.inAttesa == 0; }
    Documento& Doc(qsizetype indice);

    ConnessioneSsh& connessione_;
    CanaleSftp canale_;
    RichiesteSftp richieste_;
    quint64 generazione_ = 0;
    std::deque<Documento> documenti_;
    qsizetype primo_ = 0;
};
