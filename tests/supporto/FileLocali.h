#pragma once

// Checks and fixtures on the PC's own files, for the tests that need no server.
#include <QString>

// Sets a path's modification time that many hours back (the target's, for a link).
void Invecchia(const QString& percorso, int ore);

// The permission bits of a path as the system holds them (a link's own), or -1 when there is
// nothing there. POSIX systems only.
int PermessiFile(const QString& percorso);
