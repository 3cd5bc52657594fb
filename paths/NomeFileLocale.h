#pragma once

#include <QString>
#include <optional>

// Why a name that came from the server cannot become a file in the destination folder, or
// nothing when it can. A name must stay inside the folder: no separator of the PC, not "." or
// "..", nothing the file system refuses; with the Windows rules also its reserved device names
// (CON, NUL, COM1…), the characters <>:"|?* and a closing dot or blank.
std::optional<QString> MotivoNomeNonValido(const QString& nome, bool regoleWindows);

// The rules of the platform the program runs on.
std::optional<QString> MotivoNomeNonValido(const QString& nome);
