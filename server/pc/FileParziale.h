#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>

// A download in progress: a hidden temporary file beside the destination (".~travasatore-…
// .part"), which becomes the destination only when complete. Anything else removes it, so a
// failed copy leaves neither a partial file nor a spoiled earlier one. On POSIX systems the
// temporary file is readable by its owner alone until the copy is confirmed.
class FileParziale final {
    Q_DISABLE_COPY_MOVE(FileParziale)

public:
    // Opens the temporary file; leftovers of a crash in the same folder are removed first.
    // Throws ErroreServer when the folder cannot be written.
    FileParziale(const QString& destinazione, const QString& server);
    ~FileParziale();

    // Writes at the given offset; never past the size that the server announced.
    void Scrivi(qint64 posizione, const char* dati, qint64 quanti, qint64 dimensioneMassima);

    // Writes what was written so far through to the disk now, so that the confirmation need
    // not (unless more is written).
    void ScriviSubitoSulDisco();
    // The same for several copies at once, one right after the other: together they cost the
    // disk about one flush. A copy that cannot be flushed is left out of the list, for its own
    // confirmation to try again and to tell why.
    static void ScriviSulDiscoInsieme(std::vector<FileParziale*>& copie);

    // A file that the program reads at once and then deletes (a listing): it never needs to
    // reach the disk, nor its folder.
    void SoloPerLaLettura() { perLaLettura_ = true; }

    // The umask to take away from the server's permissions, when the caller read it already
    // (once for a whole transfer); otherwise the confirmation reads it.
    void UsaMaschera(quint32 maschera) { maschera_ = maschera; }
    // The process's umask.
    static quint32 LeggiMaschera();

    // The folders where copies took their names since the last call are written through to
    // the disk, so that the names are there after a power cut: once for many copies. The
    // copies themselves were on the disk before their rename.
    static void ScriviCartelleSulDisco();

    // What a crash left in a folder: temporary files of the program's own name untouched for
    // two minutes (a live copy writes at least every 30 s). Once per folder and process.
    static void RimuoviAvanzi(const QString& cartella);

    // The server's mode of the document (the file type bits may come with it). On POSIX systems
    // the confirmed copy gets its permission bits, plus write for the owner, less the umask, as
    // OpenSSH's sftp client gives them; when no mode is given, 0666 less the umask, as there too.
    // On Windows the copy keeps the rights that the folder gives it.
    void PermessiServer(quint32 modo);

    // The document's time on the server: the confirmed copy keeps it, as sftp -p does.
    void ModificaServer(const QDateTime& quando) { modificaServer_ = quando; }

    // Checks the size, sets the permissions, writes the bytes through to the disk and puts the
    // file in place, replacing one of the same name. On Windows that is only the document's
    // earlier copy: a folder, a read-only copy or another file that the name reaches through
    // its short 8.3 form stays, and the copy fails saying so. On POSIX systems the temporary name
    // must still name the file that was written, before the rename and at the destination after it:
    // a folder where someone else could swap it fails the copy, and their file stays.
    void Conferma(qint64 dimensioneAttesa);

    QString PercorsoTemporaneo() const { return file_.fileName(); }

    static bool EUnTemporaneo(const QString& nomeFile);

private:
    [[noreturn]] void ErroreScrittura(const QString& causa) const;
    // The reason of the file operation that has just failed, in Italian.
    QString CausaUltimoErrore() const;
#ifndef Q_OS_WIN
    // Whether the path names the file being written.
    bool EIlNostro(const QString& percorso) const;
#endif
#ifndef Q_OS_WIN
    void FlushSulDisco() const;
#endif
    void AccompagnaSulDisco(qint64 fine);

    QString destinazione_;
    QString server_;
    QFile file_;
    quint32 permessiServer_ = 0666;
    QDateTime modificaServer_;
    // A large copy on its way to the disk while it arrives: the bytes before avviati_ were
    // sent to the disk, those before lasciati_ are there and left the cache.
    qint64 avviati_ = 0;
    qint64 lasciati_ = 0;
    bool confermato_ = false;
    bool sostituito_ = false; // its name holds someone else's file now, which stays
    quint64 dispositivo_ = 0;
    quint64 inode_ = 0;
    bool suDisco_ = false; // flushed, and nothing written since
    bool perLaLettura_ = false;
    std::optional<quint32> maschera_;
};
