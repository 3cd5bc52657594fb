/*
 * Keeps, under one mutex, a map from each temporary file's encoded path to the device and inode it
 * had when it was added. Aggiungi and Togli keep the map current. RimuoviAllaFine unlinks, on
 * POSIX, the paths that still lead to that same file, then empties the map and returns its lock
 * still held.
 */
#include "server/pc/TemporaneiAperti.h"

#include <QFile>
#include <map>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
struct Identita {
    quint64 dispositivo;
    quint64 inode;
};

// Never destroyed: the signal watcher may still look at them while the static objects go.
std::mutex& Guardia() {
    static auto* guardia = new std::mutex;
    return *guardia;
}
std::map<QByteArray, Identita>& Aperti() {
    static auto* aperti = new std::map<QByteArray, Identita>;
    return *aperti;
}
} // namespace

void TemporaneiAperti::Aggiungi(const QString& percorso, quint64 dispositivo, quint64 inode) {
    const std::lock_guard blocco(Guardia());
    // Keyed by the encoded bytes that lstat and unlink take at the end; adding the same path again
    // overwrites its identity.
    Aperti()[QFile::encodeName(percorso)] = {dispositivo, inode};
}

void TemporaneiAperti::Togli(const QString& percorso) {
    const std::lock_guard blocco(Guardia());
    Aperti().erase(QFile::encodeName(percorso));
}

std::unique_lock<std::mutex> TemporaneiAperti::RimuoviAllaFine() {
    std::unique_lock blocco(Guardia());
#ifndef Q_OS_WIN
    for (const auto& [percorso, identita] : Aperti()) {
        struct stat stato {};
        // lstat, not stat: a link put at the path is compared as itself, its own inode differs,
        // and it stays.
        if (::lstat(percorso.constData(), &stato) == 0 &&
            static_cast<quint64>(stato.st_dev) == identita.dispositivo &&
            static_cast<quint64>(stato.st_ino) == identita.inode) {
            ::unlink(percorso.constData());
        }
    }
#endif
    Aperti().clear();
    // The lock moves to the caller, which keeps it while the process ends, so an Aggiungi from
    // another thread waits.
    return blocco;
}
