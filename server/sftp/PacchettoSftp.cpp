/*
 * Encodes the SFTP requests the client sends and decodes the replies, all in big-endian,
 * length-prefixed fields. MisuraPacchetto tells from the buffered bytes whether a whole reply has
 * arrived, and how long it is. LeggiRisposta then parses a reply from its type byte on into a
 * Risposta, with a Lettore that stops at the first field running past the end. RispostaAmmessa
 * checks that a reply type fits its request, and CausaStato turns a status code into an Italian
 * message for the user.
 */
#include "server/sftp/PacchettoSftp.h"

namespace sftp {

namespace {
// Flags of the attributes.
constexpr quint32 attrDimensione = 0x1;
constexpr quint32 attrUtente = 0x2;
constexpr quint32 attrPermessi = 0x4;
constexpr quint32 attrTempi = 0x8;
constexpr quint32 attrEstesi = 0x80000000U;
// The only open mode that RichiestaOpen sends: reading, with no write or create.
constexpr quint32 apriInLettura = 0x1;
// A server's own words in a status reply: enough for any real message.
constexpr qsizetype testoMassimo = 200;

// Reads a packet's fields in order; the first field that runs past the end marks it broken
// with the name of what did not fit, and every later read gives nothing.
class Lettore {
public:
    // The reader only looks between dati and dati + lunghezza: pos_ starts at zero and only
    // Disponibili lets it move.
    Lettore(const char* dati, qsizetype lunghezza) : dati_(dati), fine_(lunghezza) {}

    quint32 Intero(const char* cosa) {
        if (!Disponibili(4, cosa)) {
            return 0;
        }
        const auto* b = reinterpret_cast<const uchar*>(dati_ + pos_);
        pos_ += 4;
        // Most significant byte first: bytes 00 00 01 02 give 258.
        return (quint32{b[0]} << 24) | (quint32{b[1]} << 16) | (quint32{b[2]} << 8) | b[3];
    }
    quint64 Intero64(const char* cosa) {
        // High word first. If the first read breaks the reader, the second gives 0 too, and the
        // result is 0.
        const quint64 alto = Intero(cosa);
        return (alto << 32) | Intero(cosa);
    }
    uchar Byte(const char* cosa) {
        if (!Disponibili(1, cosa)) {
            return 0;
        }
        return static_cast<uchar>(dati_[pos_++]);
    }
    // A string's bytes stay where they are: valid while the packet is.
    std::pair<const char*, qsizetype> Stringa(const char* cosa) {
        // n comes from the server and may be up to about 4 GiB. It is compared as qint64 with what
        // remains, so a length larger than the packet breaks the reader and leaves pos_ where it
        // was.
        const quint32 n = Intero(cosa);
        if (!Disponibili(n, cosa)) {
            return {nullptr, 0};
        }
        const char* inizio = dati_ + pos_;
        pos_ += n;
        return {inizio, static_cast<qsizetype>(n)};
    }
    qsizetype Restanti() const { return fine_ - pos_; }
    bool Rotto() const { return !motivo_.isEmpty(); }
    const QString& Motivo() const { return motivo_; }
    // Only the first reason is kept, so the message names the earliest field that did not fit.
    void Rompi(const QString& motivo) {
        if (motivo_.isEmpty()) {
            motivo_ = motivo;
        }
    }

private:
    bool Disponibili(qint64 n, const char* cosa) {
        // Once broken, each read stops here, so the later fields come back as zero or null.
        if (Rotto()) {
            return false;
        }
        // Example: with 3 bytes left, an Intero for "codice" breaks the reader with "codice oltre
        // la fine della risposta".
        if (fine_ - pos_ < n) {
            Rompi(QStringLiteral("%1 oltre la fine della risposta").arg(QLatin1String(cosa)));
            return false;
        }
        return true;
    }

    const char* dati_;
    qsizetype pos_ = 0;
    qsizetype fine_;
    QString motivo_;
};

Attributi LeggiAttributi(Lettore& l) {
    Attributi a;
    // The fields follow in the order of their flag bits, and an absent one takes no bytes, so the
    // flags decide where each later field starts. Owner, group and access time are read only to
    // move past them.
    const quint32 flag = l.Intero("attributi");
    if (flag & attrDimensione) {
        a.dimensione = l.Intero64("dimensione");
    }
    if (flag & attrUtente) {
        l.Intero("proprietario");
        l.Intero("gruppo");
    }
    if (flag & attrPermessi) {
        a.permessi = l.Intero("permessi");
    }
    if (flag & attrTempi) {
        l.Intero("data di accesso");
        a.modifica = l.Intero("data di modifica");
    }
    if (flag & attrEstesi) {
        // Each extension is two strings, at least eight bytes: a count larger than the packet
        // holds is refused before any is read.
        const quint32 quante = l.Intero("estensioni");
        // Example: 100 extensions need at least 800 bytes. With fewer left, the reader breaks
        // before the loop, which then does not run.
        if (static_cast<qint64>(quante) * 8 > l.Restanti()) {
            l.Rompi(QStringLiteral("estensioni oltre la fine della risposta"));
        }
        for (quint32 i = 0; i < quante && !l.Rotto(); ++i) {
            l.Stringa("estensione");
            l.Stringa("estensione");
        }
    }
    return a;
}

void AggiungiIntero(QByteArray& b, quint32 v) {
    const char quattro[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                             static_cast<char>(v >> 8), static_cast<char>(v)};
    b.append(quattro, 4);
}

void AggiungiStringa(QByteArray& b, const QByteArray& s) {
    AggiungiIntero(b, static_cast<quint32>(s.size()));
    b += s;
}

// A packet's length, type and id in front of its body.
QByteArray Pacchetto(Tipo tipo, quint32 id, qsizetype corpo) {
    // 9 bytes of header: 4 for the length, 1 for the type and 4 for the id.
    QByteArray p;
    p.reserve(9 + corpo);
    // The length counts the type and the id (5) and the body, not itself: a body of 10 bytes gives
    // 15.
    AggiungiIntero(p, static_cast<quint32>(5 + corpo));
    p += static_cast<char>(tipo);
    AggiungiIntero(p, id);
    return p;
}
} // namespace

Cornice MisuraPacchetto(const char* dati, qsizetype disponibili, quint32 massimo) {
    Cornice c;
    // Without the length, c stays as built, the same result as a reply that has not fully arrived
    // below.
    if (disponibili < 4) {
        return c;
    }
    // A reader over the four length bytes alone.
    Lettore testa(dati, 4);
    const quint32 lunghezza = testa.Intero("lunghezza");
    // A type and an id at least (a version reply has a type and a number).
    if (lunghezza < 5) {
        c.esito = Cornice::Esito::Rotto;
        c.motivo = QStringLiteral("risposta di %1 byte, troppo corta").arg(lunghezza);
    } else if (lunghezza > massimo) {
        c.esito = Cornice::Esito::Rotto;
        c.motivo = QStringLiteral("risposta di %1 byte, più grande di qualunque risposta attesa")
                       .arg(lunghezza);
    } else if (disponibili - 4 >= static_cast<qsizetype>(lunghezza)) {
        c.esito = Cornice::Esito::Intero;
        c.lunghezza = 4 + static_cast<qsizetype>(lunghezza);
    }
    return c;
}

std::optional<Risposta> LeggiRisposta(const char* dati, qsizetype lunghezza, QString& motivo) {
    Lettore l(dati, lunghezza);
    Risposta r;
    r.tipo = l.Byte("tipo");
    // A version reply carries its version number where the other replies carry the request id.
    if (r.tipo == Version) {
        r.versione = l.Intero("versione");
    } else {
        r.id = l.Intero("numero della richiesta");
    }
    switch (r.tipo) {
    case Version:
        // Only versions below 3 are refused, and only when the number could be read.
        if (!l.Rotto() && r.versione < 3) {
            l.Rompi(QStringLiteral("versione %1 del protocollo non supportata").arg(r.versione));
        }
        break;
    case Status: {
        r.codice = l.Intero("codice");
        // The message is optional in the oldest servers; when it is there, it must fit.
        if (!l.Rotto() && l.Restanti() > 0) {
            const auto [testo, quanti] = l.Stringa("messaggio");
            if (testo) {
                // Cut to 200 bytes before decoding and simplified, so a long or multi-line text
                // from the server fits in one line of ours.
                r.testo = QString::fromUtf8(testo, std::min(quanti, testoMassimo)).simplified();
            }
        }
        break;
    }
    case Handle: {
        const auto [handle, quanti] = l.Stringa("handle");
        // handle is null when its string broke the reader. Otherwise an empty handle, or one
        // longer than handleMassimo, is refused.
        if (handle && (quanti == 0 || quanti > handleMassimo)) {
            l.Rompi(QStringLiteral("handle di %1 byte").arg(quanti));
        }
        r.handle = QByteArray(handle, quanti);
        break;
    }
    case Data: {
        const auto [contenuto, quanti] = l.Stringa("dati");
        // Points into the packet's bytes: r.dati is valid only while they are, and nothing is
        // copied.
        r.dati = contenuto;
        r.quanti = quanti;
        break;
    }
    case Attrs:
        r.attributi = LeggiAttributi(l);
        break;
    case Name: {
        // Each name is two strings and the attributes' flags, at least twelve bytes.
        const quint32 quanti = l.Intero("numero di nomi");
        // Example: 3 names need at least 36 bytes, or the reader breaks before any name is read.
        if (static_cast<qint64>(quanti) * 12 > l.Restanti()) {
            l.Rompi(QStringLiteral("%1 nomi oltre la fine della risposta").arg(quanti));
        }
        for (quint32 i = 0; i < quanti && !l.Rotto(); ++i) {
            const auto [nome, lunghezzaNome] = l.Stringa("nome");
            l.Stringa("nome esteso");
            // The long name and the attributes are parsed only to reach the next name; only the
            // short name is kept.
            LeggiAttributi(l);
            r.nomi << QByteArray(nome, lunghezzaNome);
        }
        break;
    }
    default:
        if (!l.Rotto()) {
            // An unknown type is refused, unless an earlier field already broke the reader, whose
            // reason is kept.
            l.Rompi(QStringLiteral("risposta di tipo %1 sconosciuto").arg(r.tipo));
        }
    }
    // Any break in the cases above discards the whole reply, and the first reason goes back
    // through motivo.
    if (l.Rotto()) {
        motivo = l.Motivo();
        return std::nullopt;
    }
    return r;
}

QString CausaStato(quint32 codice, const QString& testo) {
    QString causa;
    switch (codice) {
    case fxEof:
        causa = QStringLiteral("il file è finito prima del previsto");
        break;
    case fxNoSuchFile:
    case fxNoSuchPath:
        causa = QStringLiteral("il file non esiste");
        break;
    case fxPermissionDenied:
        causa = QStringLiteral("permesso negato dal server");
        break;
    case fxFailure:
        causa = QStringLiteral("il server non ha potuto eseguire l'operazione");
        break;
    case fxBadMessage:
        causa = QStringLiteral("il server non ha capito la richiesta");
        break;
    case fxNoConnection:
    case fxConnectionLost:
        causa = QStringLiteral("la connessione con il server si è interrotta");
        break;
    case fxOpUnsupported:
        causa = QStringLiteral("il server non sa eseguire l'operazione");
        break;
    // Codes not named above get the generic text, with the number, so the user still sees which
    // one it was.
    default:
        causa = QStringLiteral("il server ha rifiutato l'operazione (codice SFTP %1)").arg(codice);
        break;
    }
    // The server's own words (English as a rule) only as a detail after ours.
    if (!testo.isEmpty()) {
        causa += QStringLiteral(" (il server dice: «%1»)").arg(testo);
    }
    return causa;
}

// The init packet has no id: its length, 5, counts the type byte and the four-byte version, 3.
QByteArray RichiestaInit() {
    QByteArray p;
    AggiungiIntero(p, 5);
    p += static_cast<char>(Init);
    AggiungiIntero(p, 3);
    return p;
}

QByteArray RichiestaPercorso(Tipo tipo, quint32 id, const QByteArray& percorso) {
    // Body: the path as a string, a four-byte length followed by its bytes.
    QByteArray p = Pacchetto(tipo, id, 4 + percorso.size());
    AggiungiStringa(p, percorso);
    return p;
}

QByteArray RichiestaOpen(quint32 id, const QByteArray& percorso) {
    // Body of 12 + size: the path string (4 + size), the open flags (4) and an empty set of
    // attributes, whose flags word is 0 (4).
    QByteArray p = Pacchetto(Open, id, 12 + percorso.size());
    AggiungiStringa(p, percorso);
    AggiungiIntero(p, apriInLettura);
    AggiungiIntero(p, 0); // no attributes
    return p;
}

QByteArray RichiestaHandle(Tipo tipo, quint32 id, const QByteArray& handle) {
    QByteArray p = Pacchetto(tipo, id, 4 + handle.size());
    AggiungiStringa(p, handle);
    return p;
}

QByteArray RichiestaRead(quint32 id, const QByteArray& handle, quint64 posizione,
                         quint32 lunghezza) {
    // Body of 16 + size: the handle string (4 + size), the 64-bit offset as two words with the
    // high one first (8) and the length (4).
    QByteArray p = Pacchetto(Read, id, 16 + handle.size());
    AggiungiStringa(p, handle);
    AggiungiIntero(p, static_cast<quint32>(posizione >> 32));
    AggiungiIntero(p, static_cast<quint32>(posizione));
    AggiungiIntero(p, lunghezza);
    return p;
}

bool RispostaAmmessa(Tipo richiesta, uchar risposta) {
    // A status reply fits any request: it carries errors and the end of a file alike.
    if (risposta == Status) {
        return true;
    }
    switch (richiesta) {
    case Open:
        return risposta == Handle;
    case Read:
        return risposta == Data;
    case Stat:
    case Fstat:
        return risposta == Attrs;
    case Realpath:
        return risposta == Name;
    // Any other request accepts only a status reply, already allowed above.
    default:
        return false;
    }
}

} // namespace sftp
