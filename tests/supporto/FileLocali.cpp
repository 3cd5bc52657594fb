#include "supporto/FileLocali.h"

#include <QFile>
#include <chrono>
#include <filesystem>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

void Invecchia(const QString& percorso, int ore) {
    std::filesystem::last_write_time(std::filesystem::path(percorso.toStdU16String()),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(ore));
}

int PermessiFile(const QString& percorso) {
#ifdef Q_OS_WIN
    Q_UNUSED(percorso);
    return -1;
#else
    struct stat stato {};
    if (::lstat(QFile::encodeName(percorso).constData(), &stato) != 0) {
        return -1;
    }
    return static_cast<int>(stato.st_mode & 07777U);
#endif
}
