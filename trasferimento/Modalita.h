#pragma once

#include <QString>
#include <span>

// The four modes of the transfer window, in the order of their -f codes.
enum class Modo { Bonifici, RibaPassive, RibaAttive, CopiaLibera };

// What each mode name of FormOpzione stands for: its -f code, the window's caption, where its
// documents are on the server, the settings key of its destination folder and its name in the
// journal of copies.
struct Modalita {
    Modo modo;
    const char* codice;      // the -f code
    const char* formOpzione; // the mode name, compared exactly
    const char* titolo;      // the window's caption
    // The date-and-time modes: the server folder before the company code. Nothing for the
    // free-copy modes.
    const char* cartellaServer;
    // The free-copy modes: the fixed server path of the text box, or nothing when the user
    // types it.
    const char* testoOrigine;
    const char* chiaveDestinazione;
    const char* nomeRegistro;

    bool DataOra() const { return cartellaServer != nullptr; }
};

std::span<const Modalita> TutteLeModalita();

// The mode named so, compared exactly; nothing for any other name.
const Modalita* CercaModalita(const QString& formOpzione);

// The mode name of that mode ("BONIFICI" for Modo::Bonifici).
QString NomeModalita(Modo modo);
