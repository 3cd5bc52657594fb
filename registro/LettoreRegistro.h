#pragma once

#include "registro/RigaRegistro.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <array>

// Reads the journal of copies line by line, in file order. Only whole lines of ours come out:
// the header, a line cut short (a power cut during its write) and anything that is not one of
// our lines (a file edited by hand) are skipped. A broken line never takes the next one with it:
// reading starts again after the first line end that follows its start. The program cuts off a
// line cut short before it writes the next one; journals of its earlier versions may still
// close one with fineTroncata.
class LettoreRegistro final {
public:
    // The bytes must outlive the reader.
    explicit LettoreRegistro(QByteArrayView contenuto);

    // Moves to the next line of ours; false at the end.
    bool Prossima();

    // A cell of the current line (0 to colonneRegistro - 1) as UTF-8: unquoted, without the
    // formula guard. Valid until the next call of Prossima.
    QByteArrayView Cella(int indice) const { return celle_[static_cast<std::size_t>(indice)]; }
    QDateTime Quando() const { return DataOra(Cella(0)); }
    // Where the current line starts in the file, and where the next one does.
    qsizetype Inizio() const { return inizio_; }
    qsizetype Fine() const { return pos_; }

    RigaRegistro Riga() const;

    // Where the whole lines of the text end: after the last line of ours and the lines that end
    // after it (at a line end outside quotes: a quoted cell may hold one). What follows is a
    // line cut short, and can go without taking a whole line with it.
    static qsizetype FineRigheIntere(QByteArrayView contenuto);

    // "17/01/2024 09:30:12" (or without the seconds, as a spreadsheet may save it): an invalid
    // date and time when it is not that.
    static QDateTime DataOra(QByteArrayView testo);

private:
    // Reads the line at pos_ into celle_: false when it is not a whole CSV line.
    bool LeggiRiga();
    bool Valida() const;

    QByteArrayView dati_;
    qsizetype pos_ = 0;
    qsizetype inizio_ = 0;
    std::array<QByteArrayView, colonneRegistro> celle_;
    // The cells that were quoted, once their doubled quotes are single again.
    std::array<QByteArray, colonneRegistro> quotate_;
    int quante_ = 0;
};
