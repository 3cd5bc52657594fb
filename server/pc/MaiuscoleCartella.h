#pragma once

#include <QString>

// Whether a folder of the PC tells names apart that differ only by case (most Linux file
// systems do; Windows' folders, and those of a Windows share, do not). Asked of the folder
// itself, with a hidden file of the program's own made and removed at once; a folder where that
// cannot be told counts as one that does not tell them apart, the safe answer for a copy.
bool CartellaDistingueMaiuscole(const QString& cartella);
