#pragma once

#include "registro/RigaRegistro.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <deque>
#include <future>
#include <optional>

class LettoreRegistro;

// The journal of copies: registro-copie.csv in the user's application data folder, one line for
// every document that a transfer landed (RigaRegistro), and the index of each document's last
// copy that the document list marks its entries from.
//
// The index is read once, on a thread of its own that starts with the object, so that a year of
// lines costs the window's first display nothing: its first use waits for it.
//
// Several copies of the program may write the journal at once: each line goes out in one
// append, under a lock that the system keeps on a file beside the journal. Between two appends
// the file is whole lines only, valid UTF-8 CSV for a spreadsheet: a line written in part (a
// full disk) is taken back at once, one that a power cut left is cut off before the next. The files
// are the user's alone. Above byteMassimi the oldest half of the lines moves to
// registro-copie-AAAA.csv beside it (AAAA the year of the oldest line moved), which grows by what
// each move brings.
class RegistroCopie final {
    Q_DISABLE_COPY_MOVE(RegistroCopie)

public:
    // The last copy of a document, as its entry in the list tells it.
    struct Copia {
        QDateTime quando;
        QString cartella; // the destination folder, with the PC's separators
    };

    // registro-copie.csv in QStandardPaths::AppDataLocation (the application's organisation
    // and name: brisantia/Travasatore).
    static QString PercorsoPredefinito();

    // Starts reading the journal at that path into the index.
    explicit RegistroCopie(QString percorso);
    ~RegistroCopie();

    // Appends the line, and the index learns it too. The reason, in Italian, when the line could
    // not be written.
    std::optional<QString> Aggiungi(const RigaRegistro& riga);

    // The lines appended so far go to the disk, once for a whole transfer: what the window
    // reports as copied has its line after a power cut too. The reason when they could not.
    std::optional<QString> ScriviSulDisco();

    // The last copy of the document at that server path, from that server (as named with -h) for
    // that company.
    std::optional<Copia> UltimaCopia(const QString& server, const QString& ditta,
                                     const QString& percorsoServer);

    const QString& Percorso() const { return percorso_; }

    // Over this size the oldest half moves out (the tests make it small).
    static qint64 byteMassimi;
    // The longest wait for another copy of the program that holds the journal; once it was not
    // enough, the next lines do not wait until one is written.
    static int millisecondiAttesa;

private:
    // The index points into the journal's bytes, read once, and into the texts kept beside
    // them: a year of lines is indexed without a copy of each.
    struct Chiave {
        QByteArrayView server;
        QByteArrayView ditta;
        QByteArrayView percorso;
        friend bool operator==(const Chiave&, const Chiave&) = default;
        friend size_t qHash(const Chiave& chiave, size_t seme) {
            return qHashMulti(seme, chiave.server, chiave.ditta, chiave.percorso);
        }
    };
    struct Voce {
        QByteArrayView quando;
        QByteArrayView percorsoLocale;
    };
    struct Indice {
        QHash<Chiave, Voce> voci;
        // What the index points into: the journal as it was read, the lines added since, and
        // the cells that were quoted.
        std::deque<QByteArray> testi;
        // Adds the reader's current line, read from testo.
        void Aggiungi(const LettoreRegistro& lettore, const QByteArray& testo);
    };

    // Reads at most the last byteLetti of the journal.
    static Indice LeggiIndice(const QString& percorso, qint64 byteLetti);
    Indice& IndiceLetto();
    // Moves the oldest half of the lines out; called with the lock held.
    std::optional<QString> Ruota(const QString& cartella);

    QString percorso_;
    bool bloccoTrattenuto_ = false;
    bool scritte_ = false; // lines appended since they last went to the disk
    // The journal's size after this program's last append, or -1: while it is the same, its end
    // is a whole line and need not be read again.
    qint64 dimensioneLasciata_ = -1;
    std::future<Indice> lettura_;
    Indice indice_;
};
