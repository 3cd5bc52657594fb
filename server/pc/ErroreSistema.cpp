/*
 * Turns a system error code into an Italian reason for the user: GetLastError codes on Windows and
 * errno values elsewhere, with the branch chosen at compile time. Codes that mean the same thing
 * to the user share one phrase, such as both "not found" codes or both "disk full" codes. Any code
 * not listed falls to the default, which keeps the number and adds the system's own text for it.
 */
#include "server/pc/ErroreSistema.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

// The code must come from the same platform's source that this build reads: an errno value passed
// on Windows would be looked up as a Win32 code.
QString TestoErroreSistema(int codice) {
#ifdef Q_OS_WIN
    switch (codice) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("il file o la cartella non esiste");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("accesso negato");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("il file è aperto in un altro programma");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("il disco è pieno");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("il disco è protetto dalla scrittura");
    case ERROR_FILENAME_EXCED_RANGE:
        return QStringLiteral("il percorso è troppo lungo");
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return QStringLiteral("il file esiste già");
    default:
        // Unlisted codes read as "errore di sistema", then the number, then in brackets
        // qt_error_string's text for that same code.
        return QStringLiteral("errore di sistema %1 (%2)").arg(codice).arg(qt_error_string(codice));
    }
#else
    switch (codice) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case ENOENT:
        return QStringLiteral("il file o la cartella non esiste");
    case ENOSPC:
        return QStringLiteral("il disco è pieno");
    case EDQUOT:
        return QStringLiteral("lo spazio concesso all'utente sul disco è esaurito");
    case EROFS:
        return QStringLiteral("il disco è in sola lettura");
    case EISDIR:
        return QStringLiteral("al suo posto c'è una cartella");
    case ENOTDIR:
        return QStringLiteral("una parte del percorso non è una cartella");
    case EEXIST:
        return QStringLiteral("il file esiste già");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("il file è in uso");
    case ENAMETOOLONG:
        return QStringLiteral("il nome è troppo lungo");
    case EIO:
        return QStringLiteral("errore di lettura o scrittura del disco");
    case EFBIG:
        return QStringLiteral("il file supera la dimensione massima concessa");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("troppi file aperti");
    case ELOOP:
        // The program opens its own files without following a link: one planted in their
        // place is what this means here.
        return QStringLiteral("al suo posto c'è un collegamento simbolico");
    // EXDEV comes from a rename across file systems; the phrase names the temporary because
    // FileParziale::Conferma renames its temporary onto the destination and passes the error code
    // here.
    case EXDEV:
        return QStringLiteral("il file temporaneo è su un altro disco");
    default:
        return QStringLiteral("errore di sistema %1 (%2)").arg(codice).arg(qt_error_string(codice));
    }
#endif
}
