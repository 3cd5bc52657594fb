#include "server/pc/BloccoFile.h"

#include "server/pc/ErroreSistema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "server/pc/FileDisco.h"

#include <cerrno>

#include <sys/file.h>
#include <unistd.h>
#endif

BloccoFile::~BloccoFile() {
#ifdef Q_OS_WIN
    if (maniglia_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(maniglia_));
    }
#else
    if (descrittore_ >= 0) {
        ::close(descrittore_);
    }
#endif
}

std::optional<QString> BloccoFile::Prendi(const QString& percorso, int millisecondi) {
    QElapsedTimer attesa;
    attesa.start();
#ifdef Q_OS_WIN
    const HANDLE file = CreateFileW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(percorso).utf16()),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return TestoErroreSistema(static_cast<int>(GetLastError()));
    }
    maniglia_ = reinterpret_cast<qintptr>(file);
    for (;;) {
        OVERLAPPED dove{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &dove)) {
            return std::nullopt;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            return TestoErroreSistema(static_cast<int>(GetLastError()));
        }
#else
    descrittore_ = FileDisco::ApriDescrittore(percorso);
    if (descrittore_ < 0) {
        return TestoErroreSistema(errno);
    }
    for (;;) {
        if (::flock(descrittore_, LOCK_EX | LOCK_NB) == 0) {
            return std::nullopt;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return TestoErroreSistema(errno);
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
