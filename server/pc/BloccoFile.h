#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A lock that the copies of the program take in turn, held by the system on a file beside what
// it guards: the file is never replaced, and a program that ends in any way lets the lock go (a
// lock file that outlives its process would stop everyone after it). Released with the object.
class BloccoFile final {
    Q_DISABLE_COPY_MOVE(BloccoFile)

public:
    BloccoFile() = default;
    ~BloccoFile();

    // Takes the lock on the file at that path (created private to the user when missing),
    // waiting at most millisecondi for whoever holds it; the reason, in Italian, when not.
    std::optional<QString> Prendi(const QString& percorso, int millisecondi);

    // Whoever holds it did not let it go in time.
    bool Occupato() const { return occupato_; }

private:
#ifdef Q_OS_WIN
    qintptr maniglia_ = -1; // INVALID_HANDLE_VALUE
#else
    int descrittore_ = -1;
#endif
    bool occupato_ = false;
};
