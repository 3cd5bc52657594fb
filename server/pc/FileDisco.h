#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

// A file of the PC that the program keeps for itself (the journal of copies and its archives):
// created private to the user, never opened through a symbolic link planted in its place, read
// at any offset and written only at its end. Beside it, what the copies and the journal alike
// do to the disk: the private open of a new file, and the writes through to the disk of a file,
// a folder, a whole file system. Every failure says its reason in Italian.
class FileDisco final {
    Q_DISABLE_COPY_MOVE(FileDisco)

public:
    FileDisco() = default;
    ~FileDisco();

    // Opens the file to read and to append to, creating it when missing; the reason when not.
    std::optional<QString> Apri(const QString& percorso);
    // Its size, -1 when it cannot be read.
    qint64 Dimensione() const;
    // Up to quanti bytes from that offset; nothing when they cannot be read.
    std::optional<QByteArray> Leggi(qint64 posizione, qint64 quanti);
    // Appends the bytes in one write. A write in part is a failure too.
    std::optional<QString> Accoda(const QByteArray& dati);
    std::optional<QString> Accorcia(qint64 dimensione);
    std::optional<QString> ScriviSulDisco();

    // Opens a new file at the QFile's name, to write: never one that stands there nor a link
    // planted under that name, and on POSIX systems private to the user (0600) until its owner
    // sets other permissions. Whatever the umask.
    static bool ApriNuovoPrivato(QFile& file);

#ifndef Q_OS_WIN
    // A descriptor of the file at that path, to read and to write, created private to the user
    // when missing, never through a symbolic link, not inherited by the programs that this one
    // starts; -1 with errno when not.
    static int ApriDescrittore(const QString& percorso);

    // The file's bytes through to the disk. A file system that cannot do it (it says so with
    // EINVAL or ENOTSUP) is not a failure: there is nothing more that the program could do.
    static std::optional<QString> ScriviSulDisco(int descrittore);
    // The folder's names through to the disk (those renamed into it), as far as it can.
    static void ScriviCartellaSulDisco(const QString& cartella);
    // The whole file system that holds the file through to the disk, in one pass of its
    // writeback: true when done (Linux only).
    static bool ScriviFileSystemSulDisco(int descrittore);
#else
    // The bytes of the file at that path through to the disk (Qt's own handle may have let it
    // go: any handle flushes them).
    static std::optional<QString> ScriviSulDisco(const QString& percorso);
#endif

private:
#ifdef Q_OS_WIN
    QFile file_;
    QString percorso_;
#else
    int descrittore_ = -1;
#endif
};
