#pragma once

#include <QString>

// The program's command-line argument string, the text after the executable's name. On Windows
// the raw tail of the command line; elsewhere the arguments joined by single blanks. Read it
// before QApplication takes any argument for itself.
QString LeggiArgomentiProcesso(int argc, char** argv);

// The tail of a raw Windows command line: the executable's name (quoted or not) is skipped with
// the blanks and tabs after it; the rest stays as typed, blanks included.
QString ArgomentiDaRigaComando(const QString& riga);
