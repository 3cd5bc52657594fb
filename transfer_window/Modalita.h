#pragma once

#include <QString>

// What each mode name of FormOpzione stands for outside the window's set-up: the settings key of
// its destination folder and its name in the journal of copies.
struct Modalita {
    const char* formOpzione;
    const char* chiaveDestinazione;
    const char* nomeRegistro;
};

// The mode named so, compared exactly; nothing for any other name.
const Modalita* CercaModalita(const QString& formOpzione);
