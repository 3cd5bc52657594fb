#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// One line of the journal of copies: a document that a transfer landed on the PC.
//
// The journal is a CSV file that an office opens in a spreadsheet with a double click: UTF-8
// with a byte-order mark, ";" between cells, CR LF after each line, cells quoted as RFC 4180
// says when they hold ";", quotes or line ends. A text cell that a spreadsheet would take for a
// formula (beginning with "=", "+", "-", "@", a tab or a CR) gets a leading "'", as the
// spreadsheet makers advise; so does one that begins with "'", so that every text reads back as
// it was written.
struct RigaRegistro {
    QDateTime quando;  // local date and time of the copy, to the second
    QString server;    // as the user named it (-h)
    QString indirizzo; // the address the connection reached; empty when not known
    QString ditta;
    QString modalita; // "Bonifici", "Riba passive", "Riba attive", "Copia libera"
    QString percorsoServer;
    qint64 dimensione = -1;     // -1: not known
    QDateTime modificaServer;   // invalid: the server did not say
    std::optional<quint32> crc; // POSIX cksum of the bytes
    QString percorsoLocale;     // with the PC's separators

    friend bool operator==(const RigaRegistro&, const RigaRegistro&) = default;
};

// The journal's cells, in order.
constexpr int colonneRegistro = 10;

// What earlier versions of the program closed a line cut short with: a byte that UTF-8 never
// holds, so that no line with it reads as one of ours. Such lines are cut off now.
constexpr char fineTroncata = '\xFF';

// The first line of a new journal (the byte-order mark, the Italian column names, CR LF).
QByteArray IntestazioneRegistro();

// The line of the CSV file for riga, CR LF included.
QByteArray RigaCsv(const RigaRegistro& riga);

// How the journal writes a date and a time: "17/01/2024 09:30:12", local time.
QString TestoDataOra(const QDateTime& quando);
