#include "registro/RegistroCopie.h"

#include "registro/LettoreRegistro.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

qint64 RegistroCopie::byteMassimi = qint64{50} * 1024 * 1024;
int RegistroCopie::millisecondiAttesa = 5000;

namespace {

QString Nativo(const QString& percorso) {
    return QDir::toNativeSeparators(percorso);
}

#ifndef Q_OS_WIN
QString CausaErrno(int codice) {
    switch (codice) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("il disco è pieno");
    case EROFS:
        return QStringLiteral("il disco è in sola lettura");
    case ELOOP:
        return QStringLiteral("al suo posto c'è un collegamento simbolico");
    case EISDIR:
        return QStringLiteral("al suo posto c'è una cartella");
    case ENOTDIR:
        return QStringLiteral("una parte del percorso non è una cartella");
    default:
        return QString::fromLocal8Bit(std::error_code(codice, std::generic_category()).message());
    }
}
#endif

// A file of the journal opened to be appended to: created private to the user, never through a
// symbolic link, written in one call per append.
class FileInCoda final {
    Q_DISABLE_COPY_MOVE(FileInCoda)

public:
    FileInCoda() = default;
#ifdef Q_OS_WIN
    ~FileInCoda() = default;

    std::optional<QString> Apri(const QString& percorso) {
        // The user's own folder under %APPDATA% keeps it private.
        file_.setFileName(percorso);
        if (!file_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
            return file_.errorString();
        }
        return std::nullopt;
    }
    qint64 Dimensione() const {
        return file_.size();
    }
    std::optional<char> UltimoByte() {
        char ultimo = 0;
        if (!file_.seek(file_.size() - 1) || file_.read(&ultimo, 1) != 1) {
            return std::nullopt;
        }
        return ultimo;
    }
    std::optional<QString> Scrivi(const QByteArray& dati) {
        if (!file_.seek(file_.size()) || file_.write(dati) != dati.size()) {
            return file_.errorString();
        }
        return std::nullopt;
    }
    std::optional<QString> SulDisco() {
        if (_commit(file_.handle()) != 0) {
            return QStringLiteral("impossibile scriverlo sul disco");
        }
        return std::nullopt;
    }
    std::optional<QString> Accorcia(qint64 dimensione) {
        if (!file_.resize(dimensione)) {
            return file_.errorString();
        }
        return std::nullopt;
    }

private:
    QFile file_;
#else
    ~FileInCoda() {
        if (descrittore_ >= 0) {
            ::close(descrittore_);
        }
    }

    std::optional<QString> Apri(const QString& percorso) {
        descrittore_ =
            ::open(QFile::encodeName(percorso).constData(),
                   O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descrittore_ < 0) {
            return CausaErrno(errno);
        }
        struct stat stato {};
        if (::fstat(descrittore_, &stato) != 0) {
            return CausaErrno(errno);
        }
        if (!S_ISREG(stato.st_mode)) {
            return QStringLiteral("non è un file normale");
        }
        return std::nullopt;
    }
    qint64 Dimensione() const {
        struct stat stato {};
        return ::fstat(descrittore_, &stato) == 0 ? static_cast<qint64>(stato.st_size) : -1;
    }
    std::optional<char> UltimoByte() const {
        char ultimo = 0;
        if (::pread(descrittore_, &ultimo, 1, Dimensione() - 1) != 1) {
            return std::nullopt;
        }
        return ultimo;
    }
    std::optional<QString> Scrivi(const QByteArray& dati) const {
        const ssize_t scritti =
            ::write(descrittore_, dati.constData(), static_cast<std::size_t>(dati.size()));
        if (scritti < 0) {
            return CausaErrno(errno);
        }
        if (scritti != dati.size()) {
            // A line written in part is a line cut short: the next one starts after it.
            return CausaErrno(ENOSPC);
        }
        return std::nullopt;
    }
    std::optional<QString> SulDisco() const {
        if (::fsync(descrittore_) != 0 && errno != EINVAL) {
            return CausaErrno(errno);
        }
        return std::nullopt;
    }
    std::optional<QString> Accorcia(qint64 dimensione) const {
        if (::ftruncate(descrittore_, static_cast<off_t>(dimensione)) != 0) {
            return CausaErrno(errno);
        }
        return std::nullopt;
    }

private:
    int descrittore_ = -1;
#endif

public:
    // Appends the lines in one write, on a line of their own; a new file starts with the header.
    // A line that a power cut left without its end is closed with a byte that no line of ours
    // holds, so that whatever part of it is there never reads as a whole line.
    std::optional<QString> Accoda(QByteArray righe) {
        const qint64 dimensione = Dimensione();
        if (dimensione < 0) {
            return QStringLiteral("impossibile leggerne la dimensione");
        }
        if (dimensione == 0) {
            righe.prepend(IntestazioneRegistro());
        } else if (const auto ultimo = UltimoByte(); !ultimo) {
            return QStringLiteral("impossibile leggerlo");
        } else if (*ultimo != '\n') {
            righe.prepend(QByteArray(1, fineTroncata) + "\r\n");
        }
        return Scrivi(righe);
    }
};

// The lock that the copies of the program take in turn to write the journal: a file beside it
// that is never replaced, locked by the system, so that a program that ends in any way lets it
// go (a lock file that outlives its process would stop the journal).
class Blocco final {
    Q_DISABLE_COPY_MOVE(Blocco)

public:
    Blocco() = default;
    ~Blocco() {
#ifdef Q_OS_WIN
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
#else
        if (descrittore_ >= 0) {
            ::close(descrittore_);
        }
#endif
    }

    // Takes the lock, waiting at most millisecondi for whoever holds it; the reason when not.
    std::optional<QString> Prendi(const QString& percorso, int millisecondi) {
        QElapsedTimer attesa;
        attesa.start();
#ifdef Q_OS_WIN
        file_ = CreateFileW(
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(percorso).utf16()),
            GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            return qt_error_string(static_cast<int>(GetLastError()));
        }
        for (;;) {
            OVERLAPPED dove{};
            if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &dove)) {
                return std::nullopt;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION) {
                return qt_error_string(static_cast<int>(GetLastError()));
            }
#else
        descrittore_ = ::open(QFile::encodeName(percorso).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descrittore_ < 0) {
            return CausaErrno(errno);
        }
        for (;;) {
            if (::flock(descrittore_, LOCK_EX | LOCK_NB) == 0) {
                return std::nullopt;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return CausaErrno(errno);
            }
#endif
            if (attesa.hasExpired(millisecondi)) {
                occupato_ = true;
                return millisecondi < 1000
                           ? QStringLiteral("un altro Travasatore lo tiene occupato")
                           : QStringLiteral("un altro Travasatore lo tiene occupato da più di "
                                            "%1 secondi")
                                 .arg(millisecondi / 1000);
            }
            QThread::msleep(5);
        }
    }

    // Whoever holds it did not let it go in time.
    bool Occupato() const {
        return occupato_;
    }

private:
#ifdef Q_OS_WIN
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int descrittore_ = -1;
#endif
    bool occupato_ = false;
};

// The journal's folder, made private to the user when the program creates it.
bool CreaCartella(const QString& cartella) {
    if (QFileInfo(cartella).isDir()) {
        return true;
    }
    const QFileInfo info(cartella);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
#ifdef Q_OS_WIN
    return QDir().mkdir(cartella) || QFileInfo(cartella).isDir();
#else
    return QDir().mkdir(cartella,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(cartella).isDir();
#endif
}

} // namespace

QString RegistroCopie::PercorsoPredefinito() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/registro-copie.csv");
}

RegistroCopie::RegistroCopie(QString percorso) : percorso_(std::move(percorso)) {
    lettura_ = std::async(std::launch::async, LeggiIndice, percorso_, 2 * byteMassimi);
}

RegistroCopie::~RegistroCopie() = default;

RegistroCopie::Indice RegistroCopie::LeggiIndice(const QString& percorso, qint64 byteLetti) {
    Indice indice;
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly)) {
        return indice; // no journal yet, or none to read: nothing is marked
    }
    // A journal that could not be moved out for a long time: its newest lines are what matter.
    if (file.size() > byteLetti) {
        file.seek(file.size() - byteLetti);
    }
    const QByteArray& contenuto = indice.testi.emplace_back(file.read(byteLetti));
    indice.voci.reserve(contenuto.size() / 150);
    LettoreRegistro lettore(contenuto);
    while (lettore.Prossima()) {
        indice.Aggiungi(lettore, contenuto);
    }
    return indice;
}

void RegistroCopie::Indice::Aggiungi(const LettoreRegistro& lettore, const QByteArray& testo) {
    // A cell that was quoted lives in the reader until its next line: it is kept here.
    const auto stabile = [&](QByteArrayView cella) {
        if (std::greater_equal<>()(cella.data(), testo.constData()) &&
            std::less_equal<>()(cella.data(), testo.constData() + testo.size())) {
            return cella;
        }
        return QByteArrayView(testi.emplace_back(cella.toByteArray()));
    };
    // Later lines are later copies.
    voci.insert(
        Chiave{stabile(lettore.Cella(1)), stabile(lettore.Cella(3)), stabile(lettore.Cella(5))},
        Voce{stabile(lettore.Cella(0)), stabile(lettore.Cella(9))});
}

RegistroCopie::Indice& RegistroCopie::IndiceLetto() {
    if (lettura_.valid()) {
        indice_ = lettura_.get();
    }
    return indice_;
}

std::optional<RegistroCopie::Copia> RegistroCopie::UltimaCopia(const QString& server,
                                                               const QString& ditta,
                                                               const QString& percorsoServer) {
    const Indice& indice = IndiceLetto();
    const QByteArray s = server.toUtf8();
    const QByteArray d = ditta.toUtf8();
    const QByteArray p = percorsoServer.toUtf8();
    const auto trovata = indice.voci.constFind(Chiave{s, d, p});
    if (trovata == indice.voci.cend()) {
        return std::nullopt;
    }
    const QString locale = QDir::fromNativeSeparators(QString::fromUtf8(trovata->percorsoLocale));
    return Copia{LettoreRegistro::DataOra(trovata->quando), Nativo(QFileInfo(locale).path())};
}

std::optional<QString> RegistroCopie::Aggiungi(const RigaRegistro& riga) {
    const QByteArray testo = RigaCsv(riga);
    // The copy is made whether or not its line can be written.
    Indice& indice = IndiceLetto();
    const QByteArray& tenuto = indice.testi.emplace_back(testo);
    LettoreRegistro lettore(tenuto);
    if (lettore.Prossima()) {
        indice.Aggiungi(lettore, tenuto);
    }
    const QString cartella = QFileInfo(percorso_).absolutePath();
    if (!CreaCartella(cartella)) {
        return QStringLiteral("impossibile creare la cartella %1").arg(Nativo(cartella));
    }
    // A program that held the lock too long once (stopped, or stuck on a network folder) is not
    // waited for again at every document: the next ones only try, until the lock is free.
    Blocco blocco;
    auto errore = blocco.Prendi(cartella + QStringLiteral("/registro-copie.lock"),
                                bloccoTrattenuto_ ? 0 : millisecondiAttesa);
    bloccoTrattenuto_ = blocco.Occupato();
    if (errore) {
        return errore;
    }
    FileInCoda file;
    if (auto causa = file.Apri(percorso_)) {
        return causa;
    }
    if (auto causa = file.Accoda(testo)) {
        return causa;
    }
    scritte_ = true;
    if (file.Dimensione() > byteMassimi) {
        return Ruota(cartella);
    }
    return std::nullopt;
}

std::optional<QString> RegistroCopie::ScriviSulDisco() {
    if (!scritte_) {
        return std::nullopt;
    }
    scritte_ = false;
    FileInCoda file;
    if (auto causa = file.Apri(percorso_)) {
        return causa;
    }
    return file.SulDisco();
}

std::optional<QString> RegistroCopie::Ruota(const QString& cartella) {
    QFile attuale(percorso_);
    if (!attuale.open(QIODevice::ReadOnly)) {
        return attuale.errorString();
    }
    const QByteArray contenuto = attuale.readAll();
    attuale.close();
    // What goes: from the first line of ours to the first line that starts in the second half.
    LettoreRegistro lettore(contenuto);
    qsizetype primo = -1;
    qsizetype taglio = -1;
    int anno = 0;
    while (lettore.Prossima()) {
        if (primo < 0) {
            primo = lettore.Inizio();
            anno = lettore.Quando().date().year();
        }
        if (lettore.Inizio() >= contenuto.size() / 2) {
            taglio = lettore.Inizio();
            break;
        }
    }
    if (primo < 0 || taglio <= primo) {
        return std::nullopt; // a few huge lines: nothing worth moving
    }
    const QString percorsoArchivio =
        cartella + QStringLiteral("/registro-copie-%1.csv").arg(anno, 4, 10, QLatin1Char('0'));
    const auto errore = [&](const QString& causa) {
        return QStringLiteral("impossibile spostarne le righe più vecchie in %1: %2")
            .arg(Nativo(percorsoArchivio), causa);
    };
    // The old lines reach the disk in the archive before they leave the journal; if the journal
    // cannot be replaced, the archive goes back to what it was.
    FileInCoda archivio;
    if (auto causa = archivio.Apri(percorsoArchivio)) {
        return errore(*causa);
    }
    const qint64 dimensionePrima = archivio.Dimensione();
    if (auto causa = archivio.Accoda(contenuto.mid(primo, taglio - primo))) {
        archivio.Accorcia(dimensionePrima);
        return errore(*causa);
    }
    if (auto causa = archivio.SulDisco()) {
        archivio.Accorcia(dimensionePrima);
        return errore(*causa);
    }
    QSaveFile nuovo(percorso_);
    const QByteArray resto = IntestazioneRegistro() + contenuto.mid(taglio);
    if (!nuovo.open(QIODevice::WriteOnly) || nuovo.write(resto) != resto.size() ||
        !nuovo.commit()) {
        archivio.Accorcia(dimensionePrima);
        return errore(nuovo.errorString());
    }
    return std::nullopt;
}
