#pragma once
// What the program writes to the server's shell and how it reads the answers back: pure
// functions, so that the scripts and their parsers can be tried without a server. The shell
// channel only sends these and reads up to their markers.

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>
#include <vector>

namespace script {

// CRC and length as cksum prints them.
using CrcLunghezza = std::optional<std::pair<quint32, qint64>>;

// The command that the shell channel runs: a shell that reads its script from the channel, and
// does not die of a reader that went away.
QByteArray AvvioShell();

// A marker of this process: its kind (END, FILE, CKSUM...), its number within the shell and the
// process's secret token, so that no output can forge it.
QByteArray Marcatore(const char* tipo, quint64 numero, const QByteArray& segno);

// One command line in a subshell of its own, with no input and no output; the marker ends it
// with the exit status, and a failure marks the write (k) for a fetch that follows in it.
// Nothing for a line with a NUL, which no shell can be given.
std::optional<QByteArray> Comando(const QByteArray& comando, const QByteArray& marcatore);
// What opens a write of commands: no failure so far.
QByteArray InizioScrittura();

// Whether ls gives a file's time in seconds (GNU's does, with --time-style=+%s): sent as a shell
// opens, it sets $lt for the fetches after it. Nothing to wait for.
QByteArray ProvaOraLs();

// Removes the program's private folder (a path as the server's bytes) with what it holds: only
// a real folder (no symbolic link) that belongs to the login.
QByteArray RimuoviCartellaPrivata(const QByteArray& cartella);

// Fetches one file (a path as the server's bytes) between the header marker and the end
// marker. The header says "0 MODE SIZE TIME" before the bytes (TIME in seconds where ls gives
// it so, else a month's name), or why none come (Testata); at most
// limite bytes come. With verifica the end carries cksum's answer of the file once read;
// without (a listing of our own), limite + 1 bytes may come, to tell a file too large.
QByteArray Scarica(const QByteArray& percorso, qint64 limite, bool verifica,
                   const QByteArray& intestazione, const QByteArray& fine);

// cksum of one regular file (never a FIFO, on which cksum would wait for ever); the marker's
// line is cksum's answer, or "-".
QByteArray Cksum(const QByteArray& percorso, const QByteArray& marcatore);

// cksum of several files by one process, between two markers: one line for each regular,
// readable file, in the order given; the end marker carries cksum's exit status (127: no
// cksum on the server). A name with a newline cannot be told apart in the answer: such names
// and those with a NUL are left out of the command (empty in percorsiInviati).
QByteArray CksumGruppo(const QList<QByteArray>& percorsi, const QByteArray& inizio,
                       const QByteArray& fine, QList<QByteArray>& percorsiInviati);

// The header of a fetch.
struct Testata {
    enum class Esito { Copiato, NonLeggibile, ComandoFallito, TroppoGrande, Cartella, NonNormale };
    Esito esito = Esito::NonLeggibile;
    std::optional<quint32> modo;    // the permission bits, when the header gave them
    qint64 dimensione = -1;         // the size before the read, when the header gave it
    std::optional<qint64> modifica; // seconds since 1970, when the header gave them
};
// Nothing when the line is no header of ours.
std::optional<Testata> LeggiTestata(const QByteArray& riga, bool verifica);

// The end of a fetch: the read's exit status and, with verifica, cksum's answer. Nothing when
// the line is no end of ours.
struct Fine {
    bool letto = false; // the read ended well
    bool conCksum = false;
    CrcLunghezza cksum; // with conCksum: what cksum said, nothing if it said nonsense
};
Fine LeggiFine(const QByteArray& riga);

// cksum's own line, "CRC LENGTH[ NAME]": its CRC and length, or nothing.
CrcLunghezza LeggiCksum(const QByteArray& riga);

// The lines of a group's answer, for each file in order: its CRC and length, or nothing when
// cksum said nothing of it (left out, unreadable). A line is a file's only when the rest of it
// is exactly the file's name.
std::vector<CrcLunghezza> LeggiCksumGruppo(const QByteArray& righe,
                                           const QList<QByteArray>& percorsiInviati);

// The mode bits of an "ls -l" mode field ("-rw-r--r--"), or nothing if it is not one.
std::optional<quint32> ModoDaLs(const QByteArray& testo);

} // namespace script
