#include "startup/ArgomentiProcesso.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString ArgomentiDaRigaComando(const QString& riga) {
    const auto spazio = [&riga](qsizetype i) {
        return riga.at(i) == QLatin1Char(' ') || riga.at(i) == QLatin1Char('\t');
    };
    // The name ends at its closing quote or, unquoted, at the first blank, as Windows' own
    // start-up code reads it.
    qsizetype i = 0;
    if (riga.startsWith(QLatin1Char('"'))) {
        i = riga.indexOf(QLatin1Char('"'), 1);
        i = i < 0 ? riga.size() : i + 1;
    } else {
        while (i < riga.size() && !spazio(i)) {
            ++i;
        }
    }
    while (i < riga.size() && spazio(i)) {
        ++i;
    }
    return riga.mid(i);
}

QString LeggiArgomentiProcesso(int argc, char** argv) {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return ArgomentiDaRigaComando(QString::fromWCharArray(GetCommandLineW()));
#else
    QStringList parole;
    for (int i = 1; i < argc; ++i) {
        parole << QString::fromLocal8Bit(argv[i]);
    }
    return parole.join(QLatin1Char(' '));
#endif
}
