#include "registro/LettoreRegistro.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace {

const QByteArrayView bom("\xEF\xBB\xBF");

// The formula guard that the writer put before a text cell.
QByteArrayView SenzaGuardia(QByteArrayView cella) {
    if (cella.size() >= 2 && cella[0] == '\'' && QByteArrayView("=+-@\t\r'").contains(cella[1])) {
        return cella.sliced(1);
    }
    return cella;
}

bool SoloCifre(QByteArrayView testo, qsizetype massimo) {
    if (testo.size() > massimo) {
        return false;
    }
    for (const char c : testo) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int Numero(QByteArrayView testo, qsizetype da, qsizetype quante) {
    int valore = 0;
    for (qsizetype i = da; i < da + quante; ++i) {
        valore = valore * 10 + (testo[i] - '0');
    }
    return valore;
}

// A byte-order mark at a cell's start is a character of the cell, not a mark of the file.
QString Testo(QByteArrayView cella) {
    QStringDecoder decodifica(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decodifica(cella);
}

} // namespace

LettoreRegistro::LettoreRegistro(QByteArrayView contenuto) : dati_(contenuto) {
    if (dati_.startsWith(bom)) {
        pos_ = bom.size();
    }
}

namespace {
// The date and time of "dd/MM/yyyy HH:mm[:ss]"; false when the text is not that.
bool LeggiDataOra(QByteArrayView testo, QDate& data, QTime& ora) {
    static constexpr char schema[] = "00/00/0000 00:00:00";
    if (testo.size() != 19 && testo.size() != 16) {
        return false;
    }
    for (qsizetype i = 0; i < testo.size(); ++i) {
        const bool cifra = testo[i] >= '0' && testo[i] <= '9';
        if (schema[i] == '0' ? !cifra : testo[i] != schema[i]) {
            return false;
        }
    }
    data = QDate(Numero(testo, 6, 4), Numero(testo, 3, 2), Numero(testo, 0, 2));
    ora = QTime(Numero(testo, 11, 2), Numero(testo, 14, 2),
                testo.size() == 19 ? Numero(testo, 17, 2) : 0);
    return data.isValid() && ora.isValid();
}

// Whether the text is a date and time, without working out the local time's offset, which a
// year of lines would feel.
bool EDataOra(QByteArrayView testo) {
    QDate data;
    QTime ora;
    return LeggiDataOra(testo, data, ora);
}
} // namespace

QDateTime LettoreRegistro::DataOra(QByteArrayView testo) {
    QDate data;
    QTime ora;
    if (!LeggiDataOra(testo, data, ora)) {
        return {};
    }
    return QDateTime(data, ora);
}

bool LettoreRegistro::Prossima() {
    while (pos_ < dati_.size()) {
        inizio_ = pos_;
        if (LeggiRiga() && Valida()) {
            return true;
        }
        // Not one of our lines: the next one starts after the first line end, whatever an open
        // quote of this one seemed to hold.
        const void* aCapo = std::memchr(dati_.data() + inizio_, '\n',
                                        static_cast<std::size_t>(dati_.size() - inizio_));
        pos_ = aCapo ? static_cast<const char*>(aCapo) - dati_.data() + 1 : dati_.size();
    }
    return false;
}

bool LettoreRegistro::LeggiRiga() {
    const char* const d = dati_.data();
    const qsizetype n = dati_.size();
    qsizetype p = pos_;
    quante_ = 0;
    // Most lines hold no quote: their cells are what lies between the separators.
    const auto* aCapo =
        static_cast<const char*>(std::memchr(d + p, '\n', static_cast<std::size_t>(n - p)));
    if (aCapo && !std::memchr(d + p, '"', static_cast<std::size_t>(aCapo - (d + p)))) {
        if (std::memchr(d + p, fineTroncata, static_cast<std::size_t>(aCapo - (d + p)))) {
            return false;
        }
        const char* fine = aCapo > d + p && aCapo[-1] == '\r' ? aCapo - 1 : aCapo;
        const char* cella = d + p;
        for (;;) {
            const auto* separatore = static_cast<const char*>(
                std::memchr(cella, ';', static_cast<std::size_t>(fine - cella)));
            const char* fineCella = separatore ? separatore : fine;
            if (quante_ == colonneRegistro ||
                std::memchr(cella, '\r', static_cast<std::size_t>(fineCella - cella))) {
                return false;
            }
            celle_[static_cast<std::size_t>(quante_++)] =
                SenzaGuardia(QByteArrayView(cella, fineCella - cella));
            if (!separatore) {
                break;
            }
            cella = separatore + 1;
        }
        pos_ = aCapo - d + 1;
        return true;
    }
    for (;;) {
        if (quante_ == colonneRegistro) {
            return false;
        }
        const auto indice = static_cast<std::size_t>(quante_);
        if (p < n && d[p] == '"') {
            QByteArray& testo = quotate_[indice];
            testo.clear();
            ++p;
            for (;;) {
                const void* virgolette = std::memchr(d + p, '"', static_cast<std::size_t>(n - p));
                if (!virgolette) {
                    return false; // open to the end: cut short
                }
                const qsizetype q = static_cast<const char*>(virgolette) - d;
                testo.append(d + p, q - p);
                p = q + 1;
                if (p < n && d[p] == '"') {
                    testo.append('"');
                    ++p;
                    continue;
                }
                break;
            }
            if (p == n || (d[p] != ';' && d[p] != '\r' && d[p] != '\n') ||
                testo.contains(fineTroncata)) {
                return false;
            }
            celle_[indice] = SenzaGuardia(testo);
        } else {
            qsizetype q = p;
            while (q < n && d[q] != ';' && d[q] != '\r' && d[q] != '\n') {
                if (d[q] == '"' || d[q] == fineTroncata) {
                    return false;
                }
                ++q;
            }
            if (q == n) {
                return false; // no line end: cut short
            }
            celle_[indice] = SenzaGuardia(QByteArrayView(d + p, q - p));
            p = q;
        }
        ++quante_;
        if (d[p] == ';') {
            ++p;
            continue;
        }
        if (d[p] == '\r') {
            if (p + 1 == n || d[p + 1] != '\n') {
                return false;
            }
            ++p;
        }
        pos_ = p + 1;
        return true;
    }
}

bool LettoreRegistro::Valida() const {
    if (quante_ != colonneRegistro) {
        return false;
    }
    // Our lines are UTF-8: other bytes are someone else's, and would not come back the same.
    for (const int testo : {1, 2, 3, 4, 5, 9}) {
        if (!Cella(testo).isValidUtf8()) {
            return false;
        }
    }
    const QByteArrayView crc = Cella(8);
    return EDataOra(Cella(0)) && !Cella(5).isEmpty() && !Cella(9).isEmpty() &&
           SoloCifre(Cella(6), 18) && (Cella(7).isEmpty() || EDataOra(Cella(7))) &&
           SoloCifre(crc, 10) && crc.toULongLong() <= std::numeric_limits<quint32>::max();
}

RigaRegistro LettoreRegistro::Riga() const {
    RigaRegistro riga;
    riga.quando = Quando();
    riga.server = Testo(Cella(1));
    riga.indirizzo = Testo(Cella(2));
    riga.ditta = Testo(Cella(3));
    riga.modalita = Testo(Cella(4));
    riga.percorsoServer = Testo(Cella(5));
    if (!Cella(6).isEmpty()) {
        riga.dimensione = Cella(6).toLongLong();
    }
    riga.modificaServer = DataOra(Cella(7));
    if (!Cella(8).isEmpty()) {
        riga.crc = static_cast<quint32>(Cella(8).toULongLong());
    }
    riga.percorsoLocale = Testo(Cella(9));
    return riga;
}

qsizetype LettoreRegistro::FineRigheIntere(QByteArrayView contenuto) {
    LettoreRegistro lettore(contenuto);
    qsizetype fine = 0;
    while (lettore.Prossima()) {
        fine = lettore.Fine();
    }
    // After the last line of ours, from a line start: the quotes tell which line ends are in a
    // cell.
    bool traVirgolette = false;
    for (qsizetype i = fine; i < contenuto.size(); ++i) {
        if (contenuto[i] == '"') {
            traVirgolette = !traVirgolette;
        } else if (contenuto[i] == '\n' && !traVirgolette) {
            fine = i + 1;
        }
    }
    return fine;
}
