#pragma once

#include "paths/Piattaforma.h" // SeparatoreLocale, the separator of the PC

#include <QString>

// The process's own folder for temporary files: private to the user, removed at exit.
class LocalWorkspace {
public:
    // Full path of an existing, writable folder, without a closing separator.
    static QString WorkFolder();
};
