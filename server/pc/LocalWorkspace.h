#pragma once

#include <QString>

// The process's own folder for temporary files ("Travasatore-" and six random letters or digits
// in the system's temporary folder): private to the user, removed at exit and, on POSIX
// systems, when SIGTERM, SIGINT or SIGHUP ends the process.
class LocalWorkspace {
public:
    // Full path of an existing, writable folder, without a closing separator. A folder that has
    // gone meanwhile (see RimuoviCartelleAbbandonate) is made anew.
    static QString WorkFolder();

    // For the start of the program: removes the work folders of this user that a run killed
    // without a chance to clean up left behind, untouched for a day, in cartellaTemporanea (the
    // system's temporary folder when empty). Only folders of the program's own name, never a
    // link, never another user's.
    static void RimuoviCartelleAbbandonate(const QString& cartellaTemporanea = {});

    // From now on a signal that ends the process also takes away the copies being written
    // (TemporaneiAperti), as it does the work folder. Made by the first copy or work folder.
    static void SorvegliaSegnali();

    // A name that the work folder can have.
    static bool EUnaCartellaDiLavoro(const QString& nome);
};
