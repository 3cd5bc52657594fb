#include "server/pc/FileParziale.h"

#include "server/ErroreServer.h"
#include "server/NomeCasuale.h"
#include "server/pc/ErroreSistema.h"
#include "server/pc/FileDisco.h"
#include "server/pc/LocalWorkspace.h"
#include "server/pc/PostoDestinazione.h"
#include "server/pc/TemporaneiAperti.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <algorithm>

#ifdef Q_OS_WIN
#include "paths/NomeFileLocale.h"

#include <windows.h>
#else
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString prefisso = QStringLiteral(".~travasatore-");
const QString suffisso = QStringLiteral(".part");

// A live download writes at least every 30 s or fails: older temporaries are leftovers.
constexpr qint64 secondiAbbandono = 120;

// A large copy goes to the disk this many bytes at a time while it arrives.
constexpr qint64 passoDisco = qint64{8} * 1024 * 1024;

#ifdef Q_OS_WIN
// The Win32 calls take a path beyond 260 characters only in its extended form (Qt's own file
// access makes that form itself).
std::wstring PercorsoWin32(const QString& percorso) {
    return PercorsoEstesoWindows(QFileInfo(percorso).absoluteFilePath()).toStdWString();
}

// Sets or clears the hidden attribute alone: the others, such as the archive bit that backups
// read, stay as they are.
bool ImpostaNascosto(const QString& file, bool nascosto) {
    const std::wstring percorso = PercorsoWin32(file);
    const DWORD attributi = GetFileAttributesW(percorso.c_str());
    if (attributi == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD nuovi = nascosto ? attributi | FILE_ATTRIBUTE_HIDDEN
                                 : attributi & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    return nuovi == attributi || SetFileAttributesW(percorso.c_str(), nuovi) != 0;
}

// What stands at the path, with the name that its folder gives it: a short 8.3 form there
// leads to the long name of the file it belongs to. Nothing when the place is free (or cannot
// be read: the move then tells).
std::optional<PostoDestinazione> LeggiPosto(const QString& percorso) {
    WIN32_FIND_DATAW trovato{};
    const HANDLE ricerca = FindFirstFileW(PercorsoWin32(percorso).c_str(), &trovato);
    if (ricerca == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FindClose(ricerca);
    return PostoDestinazione{QString::fromWCharArray(trovato.cFileName),
                             (trovato.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                             (trovato.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0};
}

#endif

#ifndef Q_OS_WIN
// The folders where copies took their names and that are not on the disk yet.
std::mutex& GuardiaCartelle() {
    static std::mutex guardia;
    return guardia;
}
QSet<QString>& CartelleDaScrivere() {
    static QSet<QString> cartelle;
    return cartelle;
}
#endif
} // namespace

bool FileParziale::EUnTemporaneo(const QString& nomeFile) {
    return nomeFile.startsWith(prefisso) && nomeFile.endsWith(suffisso);
}

void FileParziale::RimuoviAvanzi(const QString& percorso) {
    const QDir cartella(percorso);
    // Once per folder and process: a transfer of many documents must not read the folder
    // again for each of them.
    static QSet<QString> viste;
    static QMutex guardia;
    {
        const QMutexLocker blocco(&guardia);
        if (viste.contains(cartella.absolutePath())) {
            return;
        }
        viste.insert(cartella.absolutePath());
    }
    // Exactly our own names: a user's ".~TRAVASATORE-x.PART" is not ours to remove.
    const QFileInfoList avanzi =
        cartella.entryInfoList({prefisso + QLatin1Char('*') + suffisso},
                               QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    const QDateTime limite = QDateTime::currentDateTimeUtc().addSecs(-secondiAbbandono);
    for (const QFileInfo& avanzo : avanzi) {
        if (avanzo.lastModified().toUTC() < limite) {
            QFile::remove(avanzo.absoluteFilePath());
        }
    }
}
// The process's umask, read where the system tells it (Linux): setting it to read it back would
// let another thread create a file unmasked meanwhile, so that is only the last resort.
quint32 FileParziale::LeggiMaschera() {
#ifdef Q_OS_WIN
    return 0;
#else
    QFile stato(QStringLiteral("/proc/self/status"));
    if (stato.open(QIODevice::ReadOnly)) {
        for (QByteArray riga = stato.readLine(); !riga.isEmpty(); riga = stato.readLine()) {
            if (riga.startsWith("Umask:")) {
                bool letta = false;
                const uint maschera = riga.mid(6).trimmed().toUInt(&letta, 8);
                if (letta) {
                    return maschera & 0777U;
                }
            }
        }
    }
    static std::mutex guardia;
    const std::lock_guard blocco(guardia);
    const mode_t maschera = ::umask(0);
    ::umask(maschera);
    return static_cast<quint32>(maschera);
#endif
}
FileParziale::FileParziale(const QString& destinazione, const QString& server)
    : destinazione_(destinazione), server_(server) {
    const QFileInfo info(destinazione);
    const QDir cartella = info.absoluteDir();
    RimuoviAvanzi(cartella.path());
    file_.setFileName(cartella.filePath(prefisso + NomeCasuale() + suffisso));
    // Private while it is written: the server's permissions come with the confirmation.
    if (!FileDisco::ApriNuovoPrivato(file_)) {
        const QString causa = CausaUltimoErrore();
        if (!cartella.exists()) {
            ErroreScrittura(QStringLiteral("la cartella %1 non esiste")
                                .arg(QDir::toNativeSeparators(cartella.path())));
        }
        ErroreScrittura(causa);
    }
#ifndef Q_OS_WIN
    struct stat stato {};
    if (::fstat(file_.handle(), &stato) != 0) {
        // Without the file's identity the confirmation could not tell it from a swapped one.
        const QString causa = TestoErroreSistema(errno);
        file_.close();
        file_.remove();
        ErroreScrittura(
            QStringLiteral("impossibile leggere i dati del file temporaneo: %1").arg(causa));
    }
    dispositivo_ = static_cast<quint64>(stato.st_dev);
    inode_ = static_cast<quint64>(stato.st_ino);
    // A signal that ends the program takes it away with the work folder.
    LocalWorkspace::SorvegliaSegnali();
    TemporaneiAperti::Aggiungi(file_.fileName(), dispositivo_, inode_);
#endif
#ifdef Q_OS_WIN
    // Only for the look of the folder: a temporary left visible does no harm.
    ImpostaNascosto(file_.fileName(), true);
#endif
}

FileParziale::~FileParziale() {
    if (!confermato_) {
        file_.close();
        if (!sostituito_) {
            file_.remove();
        }
    }
#ifndef Q_OS_WIN
    TemporaneiAperti::Togli(file_.fileName());
#endif
}

QString FileParziale::CausaUltimoErrore() const {
#ifdef Q_OS_WIN
    const int codice = static_cast<int>(GetLastError());
#else
    const int codice = errno;
#endif
    return codice != 0 ? TestoErroreSistema(codice) : file_.errorString();
}

#ifndef Q_OS_WIN
bool FileParziale::EIlNostro(const QString& percorso) const {
    struct stat stato {};
    return ::lstat(QFile::encodeName(percorso).constData(), &stato) == 0 &&
           static_cast<quint64>(stato.st_dev) == dispositivo_ &&
           static_cast<quint64>(stato.st_ino) == inode_;
}
#endif

void FileParziale::ErroreScrittura(const QString& causa) const {
    throw ErroreServer(QStringLiteral("Impossibile scrivere %1 sul PC (copia da %2): %3")
                           .arg(QDir::toNativeSeparators(destinazione_), server_, causa));
}

void FileParziale::Scrivi(qint64 posizione, const char* dati, qint64 quanti,
                          qint64 dimensioneMassima) {
    // The last guard against a read loop that runs away: nothing lands past the server's size.
    if (posizione < 0 || quanti < 0 || posizione + quanti > dimensioneMassima) {
        ErroreScrittura(QStringLiteral("il server ha mandato più dati del previsto"));
    }
    if (file_.pos() != posizione && !file_.seek(posizione)) {
        ErroreScrittura(CausaUltimoErrore());
    }
    if (file_.write(dati, quanti) != quanti) {
        ErroreScrittura(CausaUltimoErrore());
    }
    suDisco_ = false;
    // Whole steps only: a page cut in two by a step's end could leave the cache half-written.
    if (posizione + quanti >= avviati_ + passoDisco) {
        AccompagnaSulDisco((posizione + quanti) / passoDisco * passoDisco);
    }
}

void FileParziale::AccompagnaSulDisco(qint64 fine) {
#ifdef Q_OS_LINUX
    // Only hints: the confirmation's fsync still decides. Each step's bytes start on their way
    // to the disk at once, so that the fsync at the end finds little left to write; those of
    // the step before, on the disk by now, leave the cache, and their pages serve the next
    // steps: a large copy holds a few steps of memory, not its whole size.
    const int descrittore = file_.handle();
    ::sync_file_range(descrittore, avviati_, fine - avviati_, SYNC_FILE_RANGE_WRITE);
    if (lasciati_ < avviati_) {
        ::sync_file_range(descrittore, lasciati_, avviati_ - lasciati_,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(descrittore, lasciati_, avviati_ - lasciati_, POSIX_FADV_DONTNEED);
        lasciati_ = avviati_;
    }
#endif
    avviati_ = fine;
}

void FileParziale::ScriviSubitoSulDisco() {
    if (!file_.flush()) {
        ErroreScrittura(CausaUltimoErrore());
    }
#ifndef Q_OS_WIN
    FlushSulDisco();
    suDisco_ = true;
#endif
}

void FileParziale::ScriviSulDiscoInsieme(std::vector<FileParziale*>& copie) {
#ifdef Q_OS_LINUX
    // Several copies on one file system: one pass of its writeback for all of them, measured
    // several times cheaper than a flush each (16 copies of 8 KiB on ext4: about a quarter).
    std::erase_if(copie, [](FileParziale* copia) { return !copia->file_.flush(); });
    const bool unoSolo = std::all_of(copie.begin(), copie.end(), [&](const FileParziale* copia) {
        return copia->dispositivo_ == copie.front()->dispositivo_;
    });
    if (copie.size() > 1 && unoSolo &&
        FileDisco::ScriviFileSystemSulDisco(copie.front()->file_.handle())) {
        for (FileParziale* copia : copie) {
            copia->suDisco_ = true;
        }
        return;
    }
#endif
    for (auto copia = copie.begin(); copia != copie.end();) {
        try {
            (*copia)->ScriviSubitoSulDisco();
            ++copia;
        } catch (const ErroreServer&) {
            copia = copie.erase(copia);
        }
    }
}

void FileParziale::ScriviCartelleSulDisco() {
#ifndef Q_OS_WIN
    QSet<QString> cartelle;
    {
        const std::lock_guard blocco(GuardiaCartelle());
        cartelle.swap(CartelleDaScrivere());
    }
    for (const QString& cartella : cartelle) {
        FileDisco::ScriviCartellaSulDisco(cartella);
    }
#endif
}

#ifndef Q_OS_WIN
void FileParziale::FlushSulDisco() const {
    if (const auto causa = FileDisco::ScriviSulDisco(file_.handle())) {
        ErroreScrittura(*causa);
    }
}
#endif

void FileParziale::PermessiServer(quint32 modo) {
    permessiServer_ = modo;
}

void FileParziale::Conferma(qint64 dimensioneAttesa) {
    if (!file_.flush()) {
        ErroreScrittura(CausaUltimoErrore());
    }
    if (file_.size() != dimensioneAttesa) {
        ErroreScrittura(QStringLiteral("la copia ha %1 byte invece di %2")
                            .arg(file_.size())
                            .arg(dimensioneAttesa));
    }
    // The time first, as nothing is written after it; a file system that refuses it keeps the
    // copy's own.
    if (modificaServer_.isValid()) {
        file_.setFileTime(modificaServer_, QFileDevice::FileModificationTime);
    }
    // The bytes reach the disk before the name does: a crash or a power cut right after the
    // rename must not leave an empty or partial document under the destination's name.
#ifndef Q_OS_WIN
    // As OpenSSH's sftp: no set-user or set-group bit, write for the owner, less the umask. A
    // file system without POSIX permissions (a FAT memory stick) refuses it: the copy then
    // stays readable by its owner alone, as it was written.
    // Not value_or(LeggiMaschera()): its argument would read /proc for every document.
    const quint32 maschera = maschera_ ? *maschera_ : LeggiMaschera();
    const auto permessi = static_cast<mode_t>(((permessiServer_ & 0777U) | S_IWUSR) & ~maschera);
    ::fchmod(file_.handle(), permessi);
    if (!suDisco_ && !perLaLettura_) {
        FlushSulDisco();
    }
    // The rename goes by name: the name must still be the file written, and the destination
    // must be it once renamed. Someone else's file in its place is left where it is.
    const QString destinazione = QFileInfo(destinazione_).absoluteFilePath();
    const QString sostituzione =
        QStringLiteral("la cartella di destinazione viene modificata da qualcun altro (il file "
                       "della copia è stato sostituito)");
    if (!EIlNostro(file_.fileName())) {
        sostituito_ = true;
        ErroreScrittura(sostituzione);
    }
    std::error_code errore;
    std::filesystem::rename(file_.fileName().toStdU16String(), destinazione.toStdU16String(),
                            errore);
    if (errore) {
        ErroreScrittura(TestoErroreSistema(errore.value()));
    }
    if (!EIlNostro(destinazione)) {
        sostituito_ = true;
        ErroreScrittura(sostituzione);
    }
    file_.close();
    if (!perLaLettura_) {
        const std::lock_guard blocco(GuardiaCartelle());
        CartelleDaScrivere().insert(QFileInfo(destinazione).path());
    }
#else
    file_.close();
    // The document must not arrive hidden. The move replaces a file of the same name in one
    // step; Windows refuses it while another program holds that file open, and says so.
    if (const auto causa = FileDisco::ScriviSulDisco(file_.fileName())) {
        ErroreScrittura(*causa);
    }
    // The move would replace whatever answers to the name: another file reached through its
    // short name too. It is looked at first: only the document's earlier copy goes, and for a
    // folder or a read-only copy, which Windows refuses with a bare "access denied", the user
    // reads why.
    if (const auto posto = LeggiPosto(destinazione_)) {
        if (const auto motivo =
                posto->MotivoPerNonSostituire(QFileInfo(destinazione_).fileName())) {
            ErroreScrittura(*motivo);
        }
    }
    if (!ImpostaNascosto(file_.fileName(), false)) {
        ErroreScrittura(CausaUltimoErrore());
    }
    if (!MoveFileExW(PercorsoWin32(file_.fileName()).c_str(), PercorsoWin32(destinazione_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Windows says only "access denied" for a document that another program holds open
        // (yesterday's copy in a spreadsheet): said here in full.
        const DWORD errore = GetLastError();
        if (errore == ERROR_ACCESS_DENIED || errore == ERROR_SHARING_VIOLATION ||
            errore == ERROR_LOCK_VIOLATION) {
            ErroreScrittura(QStringLiteral("il file è aperto in un altro programma o non si può "
                                           "sostituire: chiuderlo e riprovare"));
        }
        ErroreScrittura(TestoErroreSistema(static_cast<int>(errore)));
    }
#endif
    confermato_ = true;
}
