#pragma once

#include <QString>

// A name nobody can guess, from the system's random source: 128 bits in base 36 (letters and
// digits only, so it needs no quoting in a shell and is a legal file name everywhere).
QString NomeCasuale();
