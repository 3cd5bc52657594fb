#include "startup/ArgomentiProcesso.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString LeggiArgomentiProcesso(int argc, char** argv) {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString riga = QString::fromWCharArray(GetCommandLineW());
    // Skip the executable's name, quoted or not, and the blanks that follow it.
    qsizetype i = 0;
    if (riga.startsWith(QLatin1Char('"'))) {
        i = riga.indexOf(QLatin1Char('"'), 1);
        i = i < 0 ? riga.size() : i + 1;
    } else {
        while (i < riga.size() && riga.at(i) != QLatin1Char(' ') &&
               riga.at(i) != QLatin1Char('\t')) {
            ++i;
        }
    }
    while (i < riga.size() && (riga.at(i) == QLatin1Char(' ') || riga.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    return riga.mid(i);
#else
    QStringList parole;
    for (int i = 1; i < argc; ++i) {
        parole << QString::fromLocal8Bit(argv[i]);
    }
    return parole.join(QLatin1Char(' '));
#endif
}
