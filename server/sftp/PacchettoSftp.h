#pragma once
// The SFTP wire format, version 3 (the one that every server speaks): the packets that the
// program sends and the replies it reads back. Every reply is bytes that a server sent: each
// length is checked against what is really there before anything is taken, and a reply that
// does not fit says why.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sftp {

enum Tipo : uchar {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Fstat = 8,
    Stat = 17,
    Realpath = 16,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
};

// Status codes.
constexpr quint32 fxOk = 0;
constexpr quint32 fxEof = 1;
constexpr quint32 fxNoSuchFile = 2;
constexpr quint32 fxPermissionDenied = 3;
constexpr quint32 fxFailure = 4;
constexpr quint32 fxBadMessage = 5;
constexpr quint32 fxNoConnection = 6;
constexpr quint32 fxConnectionLost = 7;
constexpr quint32 fxOpUnsupported = 8;
constexpr quint32 fxNoSuchPath = 10;

// Bytes in one read request. OpenSSH's server answers short above 261,120 bytes, so each
// request stays well below; each request, its reply and its write cost the same whatever their
// size, and 128 KiB halves them against 64 KiB, where a larger size no longer measurably helps.
constexpr int bytesRichiesta = 128 * 1024;
// No reply to what the program asks is larger: a read's bytes, or a name and a few attributes.
constexpr quint32 pacchettoMassimo = bytesRichiesta + 4096;
// The protocol's own bound on a handle.
constexpr qsizetype handleMassimo = 256;

// File type bits of the permissions.
constexpr quint32 maschera = 0170000U;
constexpr quint32 cartella = 0040000U;
constexpr quint32 fileNormale = 0100000U;

struct Attributi {
    std::optional<quint64> dimensione;
    std::optional<quint32> permessi;
    std::optional<quint32> modifica; // seconds since 1970, as version 3 carries them
};

// One reply, as far as the program reads it.
struct Risposta {
    uchar tipo = 0;
    quint32 id = 0;             // none in Version
    quint32 codice = fxOk;      // Status
    QString testo;              // Status: the server's words, cut short
    QByteArray handle;          // Handle
    const char* dati = nullptr; // Data: the bytes, inside the packet read
    qsizetype quanti = 0;
    Attributi attributi;    // Attrs
    QList<QByteArray> nomi; // Name
    quint32 versione = 0;   // Version
};

// The front of what came from the server: a whole packet of `lunghezza` bytes (the four of
// the length included), one not whole yet, or one that cannot be (a length below a type and
// an id, or above the largest that the caller takes): then motivo says why.
struct Cornice {
    enum class Esito { Incompleto, Intero, Rotto } esito = Esito::Incompleto;
    qsizetype lunghezza = 0;
    QString motivo;
};
Cornice MisuraPacchetto(const char* dati, qsizetype disponibili, quint32 massimo);

// A whole packet, from its type on (the length taken away). Nothing when it is not a reply of
// version 3 that holds what its type says; motivo then says what is wrong, in Italian.
std::optional<Risposta> LeggiRisposta(const char* dati, qsizetype lunghezza, QString& motivo);

// What a status code means for the user, in Italian; the server's own testo, if any, follows as a
// detail.
QString CausaStato(quint32 codice, const QString& testo);

// The requests, each a whole packet ready to send.
QByteArray RichiestaInit();
QByteArray RichiestaPercorso(Tipo tipo, quint32 id, const QByteArray& percorso); // Stat, Realpath
QByteArray RichiestaOpen(quint32 id, const QByteArray& percorso);                // for reading
QByteArray RichiestaHandle(Tipo tipo, quint32 id, const QByteArray& handle);     // Fstat, Close
QByteArray RichiestaRead(quint32 id, const QByteArray& handle, quint64 posizione,
                         quint32 lunghezza);

// Whether a reply of this type can answer a request of that one.
bool RispostaAmmessa(Tipo richiesta, uchar risposta);

} // namespace sftp
