#pragma once

#include <QString>
#include <mutex>

// The temporary files that copies are writing right now in their destination folders, so that
// a signal that ends the program takes them away with its work folder (POSIX systems; on
// Windows a forced end cannot be caught, and a later copy into the folder removes them).
class TemporaneiAperti final {
public:
    static void Aggiungi(const QString& percorso, quint64 dispositivo, quint64 inode);
    static void Togli(const QString& percorso);
    // Removes each of them that is still the file that was written there (someone else's file
    // put in its place stays). The lock that it returns keeps new ones out while the process
    // ends.
    static std::unique_lock<std::mutex> RimuoviAllaFine();
};
