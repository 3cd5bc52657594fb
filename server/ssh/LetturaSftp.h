#pragma once

#include "server/RemoteHost.h"
#include "server/pc/CrcPosix.h"
#include "server/sftp/RichiesteSftp.h"

#include <QByteArray>
#include <QString>
#include <map>

class CanaleSftp;
class ConnessioneSsh;
class FileParziale;

// The reads of one open file: many requests in flight, sent together, each reply written where
// it belongs. The requests never run further ahead of the first byte still missing than the
// window allows, so that memory stays bounded whatever order the server answers in, and only a
// reply that moves the file forward counts as a sign of life.
class LetturaSftp final {
    Q_DISABLE_COPY_MOVE(LetturaSftp)

public:
    LetturaSftp(ConnessioneSsh& connessione, CanaleSftp& canale, RichiesteSftp& richieste,
                const QByteArray& handle, qint64 dimensione, FileParziale& locale,
                const QString& percorsoServer);

    // Reads the whole file; a stop asked by avanzamento ends it as cancelled.
    void Leggi(const AvanzamentoFetch& avanzamento);
    // The cksum CRC of the bytes in file order.
    quint32 Crc() const { return crc_.Valore(); }

    // Requests kept in flight (8 MiB).
    static constexpr int richiesteInVolo = 64;

private:
    // Sends the next requests, in batches that go out as one write: each write costs the same
    // to send and wakes the server once, whatever it carries.
    void Riempi();
    void Chiedi(qint64 posizione, qint64 lunghezza, QByteArray& lotto);
    void Accogli(const sftp::Risposta& risposta, const RichiesteSftp::Richiesta& richiesta);
    // Adds bytes to the CRC in file order; replies that come before the bytes ahead of them
    // wait here, at most the window.
    bool AggiungiAlCrc(qint64 posizione, const char* dati, qint64 quanti);

    ConnessioneSsh& connessione_;
    CanaleSftp& canale_;
    RichiesteSftp& richieste_;
    QByteArray handle_;
    qint64 dimensione_;
    FileParziale& locale_;
    QString percorsoServer_;
    qint64 prossima_ = 0; // the next offset to ask for
    int inVolo_ = 0;
    qint64 ricevuti_ = 0;
    qint64 prossimoRinnovo_ = 0;
    CrcPosix crc_;
    std::map<qint64, QByteArray> inAttesa_;
};
