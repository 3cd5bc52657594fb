/*
 * A private file kept by the program, with two builds chosen at compile time: on Windows an
 * unbuffered QFile opened to read and append, and on POSIX a raw descriptor from ApriDescrittore.
 * Apri must succeed before Dimensione, Leggi, Accoda, Accorcia or ScriviSulDisco are called, since
 * they all work on what it opened. Failures come back as text: QFile's errorString on Windows,
 * TestoErroreSistema of errno elsewhere. The static helpers open new private files and push a
 * file, a folder or a whole file system through to the disk for FileParziale and BloccoFile.
 */
#include "server/pc/FileDisco.h"

#include "server/pc/ErroreSistema.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include "paths/NomeFileLocale.h"

#include <windows.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

FileDisco::~FileDisco() = default;

std::optional<QString> FileDisco::Apri(const QString& percorso) {
    // The user's own folder under %APPDATA% keeps it private.
    percorso_ = percorso;
    file_.setFileName(percorso);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        return file_.errorString();
    }
    return std::nullopt;
}

qint64 FileDisco::Dimensione() const {
    return file_.size();
}

std::optional<QByteArray> FileDisco::Leggi(qint64 posizione, qint64 quanti) {
    if (!file_.seek(posizione)) {
        return std::nullopt;
    }
    QByteArray letti = file_.read(quanti);
    // A read of zero bytes, or one that stops at the end of the file, is a success; only a null
    // array with a device error is a failure.
    if (letti.isNull() && quanti > 0 && file_.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return letti;
}

std::optional<QString> FileDisco::Accoda(const QByteArray& dati) {
    // The seek to the current size comes first, so the write lands at the end whatever offset the
    // last Leggi left; a write of fewer bytes than given also fails.
    if (!file_.seek(file_.size()) || file_.write(dati) != dati.size()) {
        return file_.errorString();
    }
    return std::nullopt;
}

std::optional<QString> FileDisco::Accorcia(qint64 dimensione) {
    if (!file_.resize(dimensione)) {
        return file_.errorString();
    }
    return std::nullopt;
}

std::optional<QString> FileDisco::ScriviSulDisco() {
    return ScriviSulDisco(percorso_);
}

bool FileDisco::ApriNuovoPrivato(QFile& file) {
    // The folder's own rights apply; NewOnly never opens what stands there.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

std::optional<QString> FileDisco::ScriviSulDisco(const QString& percorso) {
    // The Win32 calls take a path beyond 260 characters only in its extended form.
    const std::wstring esteso =
        PercorsoEstesoWindows(QFileInfo(percorso).absoluteFilePath()).toStdWString();
    const HANDLE file = CreateFileW(esteso.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return TestoErroreSistema(static_cast<int>(GetLastError()));
    }
    const bool scritto = FlushFileBuffers(file) != 0;
    // Read before CloseHandle, which could overwrite the thread's last error.
    const DWORD errore = GetLastError();
    CloseHandle(file);
    if (!scritto) {
        return TestoErroreSistema(static_cast<int>(errore));
    }
    return std::nullopt;
}

#else

FileDisco::~FileDisco() {
    if (descrittore_ >= 0) {
        ::close(descrittore_);
    }
}

std::optional<QString> FileDisco::Apri(const QString& percorso) {
    descrittore_ = ApriDescrittore(percorso);
    if (descrittore_ < 0) {
        return TestoErroreSistema(errno);
    }
    struct stat stato {};
    // If this or the next check fails, descrittore_ stays set and the destructor closes it.
    if (::fstat(descrittore_, &stato) != 0) {
        return TestoErroreSistema(errno);
    }
    // A FIFO, a device or any other non-regular file found at the path is refused here, after open
    // has succeeded.
    if (!S_ISREG(stato.st_mode)) {
        return QStringLiteral("non è un file normale");
    }
    return std::nullopt;
}

qint64 FileDisco::Dimensione() const {
    struct stat stato {};
    return ::fstat(descrittore_, &stato) == 0 ? static_cast<qint64>(stato.st_size) : -1;
}

std::optional<QByteArray> FileDisco::Leggi(qint64 posizione, qint64 quanti) {
    // The buffer is sized for the whole request and truncated to what arrived: reading 20 bytes at
    // offset 90 of a 100-byte file returns 10 bytes.
    QByteArray letti(quanti, Qt::Uninitialized);
    qint64 fatti = 0;
    while (fatti < quanti) {
        const ssize_t n =
            ::pread(descrittore_, letti.data() + fatti, static_cast<std::size_t>(quanti - fatti),
                    static_cast<off_t>(posizione + fatti));
        // A read interrupted by a signal is retried; pread may also return fewer bytes than asked,
        // so the loop goes on from where it stopped.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        fatti += n;
    }
    letti.truncate(fatti);
    return letti;
}

std::optional<QString> FileDisco::Accoda(const QByteArray& dati) {
    // Opened with O_APPEND: the write lands at the end even when another program appended.
    const ssize_t scritti =
        ::write(descrittore_, dati.constData(), static_cast<std::size_t>(dati.size()));
    if (scritti < 0) {
        return TestoErroreSistema(errno);
    }
    if (scritti != dati.size()) {
        // Only a full disk (or a size limit) stops a write to a local file half-way.
        return TestoErroreSistema(ENOSPC);
    }
    return std::nullopt;
}

std::optional<QString> FileDisco::Accorcia(qint64 dimensione) {
    if (::ftruncate(descrittore_, static_cast<off_t>(dimensione)) != 0) {
        return TestoErroreSistema(errno);
    }
    return std::nullopt;
}

std::optional<QString> FileDisco::ScriviSulDisco() {
    return ScriviSulDisco(descrittore_);
}

bool FileDisco::ApriNuovoPrivato(QFile& file) {
    // NewOnly is O_EXCL: neither a file nor a link that stands under the name is opened. Qt
    // adds O_CLOEXEC itself.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int FileDisco::ApriDescrittore(const QString& percorso) {
    const int descrittore =
        ::open(QFile::encodeName(percorso).constData(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    return descrittore;
}

std::optional<QString> FileDisco::ScriviSulDisco(int descrittore) {
    if (::fsync(descrittore) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return TestoErroreSistema(errno);
    }
    return std::nullopt;
}

void FileDisco::ScriviCartellaSulDisco(const QString& cartella) {
    const int descrittore =
        ::open(QFile::encodeName(cartella).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descrittore >= 0) {
        ::fsync(descrittore);
        ::close(descrittore);
    }
}

bool FileDisco::ScriviFileSystemSulDisco(int descrittore) {
#ifdef Q_OS_LINUX
    // syncfs returns 0 on success; elsewhere the result is false, so callers such as
    // ScriviSulDiscoInsieme fall back to flushing each file.
    return ::syncfs(descrittore) == 0;
#else
    Q_UNUSED(descrittore);
    return false;
#endif
}

#endif
