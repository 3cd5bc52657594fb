#include "server/FileParziale.h"

#include "server/RemoteHost.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#ifdef Q_OS_WIN
#include "paths/NomeFileLocale.h"

#include <windows.h>
#else
#include <filesystem>
#endif

namespace {
const QString prefisso = QStringLiteral(".~travasatore-");
const QString suffisso = QStringLiteral(".part");

// A live download writes at least every 30 s or fails: older temporaries are leftovers.
constexpr qint64 secondiAbbandono = 120;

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

QString UltimoErroreWindows() {
    return qt_error_string(static_cast<int>(GetLastError()));
}
#endif

void RimuoviAvanzi(const QDir& cartella) {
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
    const QFileInfoList avanzi = cartella.entryInfoList({prefisso + QLatin1Char('*') + suffisso},
                                                        QDir::Files | QDir::Hidden | QDir::System);
    const QDateTime limite = QDateTime::currentDateTimeUtc().addSecs(-secondiAbbandono);
    for (const QFileInfo& avanzo : avanzi) {
        if (avanzo.lastModified().toUTC() < limite) {
            QFile::remove(avanzo.absoluteFilePath());
        }
    }
}
} // namespace

bool FileParziale::EUnTemporaneo(const QString& nomeFile) {
    return nomeFile.startsWith(prefisso) && nomeFile.endsWith(suffisso);
}

FileParziale::FileParziale(const QString& destinazione, const QString& server)
    : destinazione_(destinazione), server_(server) {
    const QFileInfo info(destinazione);
    const QDir cartella = info.absoluteDir();
    if (!cartella.exists()) {
        ErroreScrittura(QStringLiteral("la cartella %1 non esiste")
                            .arg(QDir::toNativeSeparators(cartella.path())));
    }
    RimuoviAvanzi(cartella);
    const QString casuale = QString::number(QRandomGenerator::system()->generate64(), 36);
    file_.setFileName(cartella.filePath(prefisso + casuale + suffisso));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        ErroreScrittura(file_.errorString());
    }
#ifdef Q_OS_WIN
    // Only for the look of the folder: a temporary left visible does no harm.
    ImpostaNascosto(file_.fileName(), true);
#endif
}

FileParziale::~FileParziale() {
    if (!confermato_) {
        file_.close();
        file_.remove();
    }
}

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
        ErroreScrittura(file_.errorString());
    }
    if (file_.write(dati, quanti) != quanti) {
        ErroreScrittura(file_.errorString());
    }
}

void FileParziale::Conferma(qint64 dimensioneAttesa) {
    if (!file_.flush()) {
        ErroreScrittura(file_.errorString());
    }
    if (file_.size() != dimensioneAttesa) {
        ErroreScrittura(QStringLiteral("la copia ha %1 byte invece di %2")
                            .arg(file_.size())
                            .arg(dimensioneAttesa));
    }
    file_.close();
#ifdef Q_OS_WIN
    // The document must not arrive hidden. The move replaces a file of the same name in one
    // step; Windows refuses it while another program holds that file open, and says so.
    if (!ImpostaNascosto(file_.fileName(), false) ||
        !MoveFileExW(PercorsoWin32(file_.fileName()).c_str(), PercorsoWin32(destinazione_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ErroreScrittura(UltimoErroreWindows());
    }
#else
    std::error_code errore;
    std::filesystem::rename(file_.fileName().toStdU16String(),
                            QFileInfo(destinazione_).absoluteFilePath().toStdU16String(), errore);
    if (errore) {
        ErroreScrittura(QString::fromLocal8Bit(errore.message()));
    }
#endif
    confermato_ = true;
}
