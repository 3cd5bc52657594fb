#pragma once

#include <QString>

// Splits a path at its last "\" or "/" into the folder part (separator included) and the file
// name. A path with no separator after its first character leaves both outputs unchanged.
void DividiPercorso(QString percorso, QString& cartella, QString& file);
