/*
 * Helpers for tests that handle local files: ageing a file's time, reading its permission bits,
 * running a local program for its output, having Python's csv module read files, reading and
 * writing whole files, listing a folder's partial-transfer temporaries and making repeatable
 * random data.
 */
#include "supporto/FileLocali.h"

#include "server/pc/FileParziale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <chrono>
#include <filesystem>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

void Invecchia(const QString& percorso, int ore) {
    // The modification time goes ore hours back from now, e.g. 24 makes the file look a day old;
    // the UTF-16 path carries non-ASCII names to std::filesystem.
    std::filesystem::last_write_time(std::filesystem::path(percorso.toStdU16String()),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(ore));
}

int PermessiFile(const QString& percorso) {
#ifdef Q_OS_WIN
    Q_UNUSED(percorso);
    // -1 means no permission bits: none exist to read on Windows, and elsewhere the file could not
    // be examined.
    return -1;
#else
    struct stat stato {};
    // lstat examines a symbolic link itself, not its target.
    if (::lstat(QFile::encodeName(percorso).constData(), &stato) != 0) {
        return -1;
    }
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: rw-r--r--
    // gives 0644.
    return static_cast<int>(stato.st_mode & 07777U);
#endif
}

QByteArray EseguiLocale(const QString& programma, const QStringList& argomenti) {
    QProcess processo;
    processo.start(programma, argomenti);
    // Waits at most 60 seconds; the result is whatever standard output had arrived by then.
    processo.waitForFinished(60000);
    return processo.readAllStandardOutput();
}

QList<QList<QStringList>> RigheCsvPython(const QStringList& percorsi) {
    // One Python for all the files: a test reads many.
    const QString script =
        QStringLiteral("import csv, json, sys\n"
                       "letti = []\n"
                       "for percorso in sys.argv[1:]:\n"
                       "    try:\n"
                       "        with open(percorso, encoding='utf-8-sig', newline='') as f:\n"
                       "            letti.append(list(csv.reader(f, delimiter=';')))\n"
                       "    except (UnicodeDecodeError, csv.Error) as e:\n"
                       "        letti.append([['Python non lo legge: ' + str(e)]])\n"
                       "print(json.dumps(letti))\n");
    // Each file gives an array of rows and each row an array of fields; utf-8-sig drops a leading
    // byte-order mark, and a file that fails to decode or parse becomes one row with one field
    // that says why, so there is one entry per path.
    const QJsonArray file =
        QJsonDocument::fromJson(EseguiLocale(QStringLiteral("python3"),
                                             QStringList{QStringLiteral("-c"), script} + percorsi))
            .array();
    QList<QList<QStringList>> righe;
    for (const QJsonValue& letto : file) {
        // The file's list is added even when it has no rows, keeping results aligned with the
        // paths by position.
        QList<QStringList>& diQuesto = righe.emplace_back();
        for (const QJsonValue& riga : letto.toArray()) {
            diQuesto << riga.toVariant().toStringList();
        }
    }
    return righe;
}

QByteArray Leggi(const QString& percorso) {
    QFile file(percorso);
    // A file that cannot be opened reads as empty.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void Scrivi(const QString& percorso, const QByteArray& dati) {
    // Missing parent folders are made first; WriteOnly replaces any earlier content.
    QDir().mkpath(QFileInfo(percorso).path());
    QFile file(percorso);
    file.open(QIODevice::WriteOnly);
    file.write(dati);
}

QStringList Temporanei(const QString& cartella) {
    QStringList trovati;
    // QDir::Hidden also lists names that start with a dot.
    for (const QString& nome : QDir(cartella).entryList(QDir::Files | QDir::Hidden)) {
        if (FileParziale::EUnTemporaneo(nome)) {
            trovati << nome;
        }
    }
    return trovati;
}

QByteArray DatiCasuali(qint64 quanti) {
    QByteArray dati(quanti, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failing comparison repeats.
    QRandomGenerator generatore(42);
    for (qint64 i = 0; i < quanti; ++i) {
        dati[i] = static_cast<char>(generatore.bounded(256));
    }
    // Line ends and NULs must survive untouched.
    if (quanti >= 8) {
        // The first eight bytes become CR LF NUL LF CR NUL 'x' LF, characters that text-mode
        // handling would alter; the explicit length keeps the NULs, at which the literal would
        // otherwise end.
        dati.replace(0, 8, QByteArray("\r\n\0\n\r\0x\n", 8));
    }
    return dati;
}
