#pragma once

#include "paths/Piattaforma.h"

#include <QString>
#include <optional>

// Why a name that came from the server cannot become a file in the destination folder, or
// nothing when it can. A name must stay inside the folder: no separator of the PC, not "." or
// "..", nothing the file system refuses; with the Windows rules also its reserved device names
// (CON, NUL, COM1, CONIN$…), the characters <>:"|?* and a closing dot or blank.
std::optional<QString> MotivoNomeNonValido(const QString& nome, bool regoleWindows = SuWindows);

// The folder with one closing separator of the PC, which the file names are joined to: C:\Dati
// gives C:\Dati\, while C:\ and the empty text (no folder) stay as they are.
QString CartellaConSeparatore(const QString& cartella, bool regoleWindows = SuWindows);

// An absolute Windows path in the form that the Win32 calls take beyond 260 characters
// (\\?\C:\…, \\?\UNC\server\share\…), cleaned of "." and ".." and with "\" only; "/" is read as
// "\". Any other path comes back with "\" only, unprefixed.
QString PercorsoEstesoWindows(const QString& percorso);
