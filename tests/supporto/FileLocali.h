#pragma once

// Checks and fixtures on the PC's own files.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Sets a path's modification time that many hours back (the target's, for a link).
void Invecchia(const QString& percorso, int ore);

// The permission bits of a path as the system holds them (a link's own), or -1 when there is
// nothing there. POSIX systems only.
int PermessiFile(const QString& percorso);

// Whole files, for fixtures and checks; Scrivi makes the folders it needs.
QByteArray Leggi(const QString& percorso);
void Scrivi(const QString& percorso, const QByteArray& dati);
// The program's own temporary files left in a folder.
QStringList Temporanei(const QString& cartella);
// Always the same bytes for the same size, with line ends and NULs at the start.
QByteArray DatiCasuali(qint64 quanti);

// Runs a command on the test machine and returns its standard output.
QByteArray EseguiLocale(const QString& programma, const QStringList& argomenti);

// The rows of each file as Python's csv module reads a journal of copies (UTF-8 with its BOM,
// ';' between cells, RFC 4180 quotes): another program's reading, as a spreadsheet's. A file
// that it cannot read comes back as one row of one cell that says why.
QList<QList<QStringList>> RigheCsvPython(const QStringList& percorsi);
