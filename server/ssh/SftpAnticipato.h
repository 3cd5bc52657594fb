#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <map>
#include <optional>

#include <libssh/libssh.h>

class ConnessioneSsh;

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
        bool conTempo = false;
        quint32 modifica = 0;
        qint64 chiesti = 0;
        qint64 ricevuti = 0;
        int inAttesa = 0;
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

    ConnessioneSsh& connessione_;
    ssh_channel canale_ = nullptr;
    QByteArray ricevuti_;
    qsizetype letti_ = 0;
    quint32 ultimoId_ = 0;
    std::map<quint32, Richiesta> richieste_;
    std::deque<Documento> documenti_;
    qsizetype primo_ = 0;
    quint64 generazione_ = 0;
};
