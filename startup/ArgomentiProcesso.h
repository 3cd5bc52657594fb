#pragma once

#include <QString>

// The program's command-line argument string, the text after the executable's name. On Windows
// the raw tail of the command line; elsewhere the arguments joined by single blanks. Read it
// before QApplication takes any argument for itself.
QString LeggiArgomentiProcesso(int argc, char** argv);
