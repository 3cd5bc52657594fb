#pragma once

#include <QString>
#include <optional>

// Whether a folder of the PC tells names apart that differ only by case (most Linux file
// systems do; Windows' folders, and those of a Windows share, do not). Asked of the folder
// itself, with a hidden file of the program's own made and removed at once. Nothing when that
// cannot be told (the folder is not there, cannot be written): nothing can be copied there
// either, and the copy says why.
std::optional<bool> CartellaDistingueMaiuscole(const QString& cartella);
