// Fetches one large file several times through the remote host and prints, for each fetch, the
// speed, the process's CPU seconds per GiB and its peak memory so far: the figure to read beside
// perf when the cost per byte is worked on.
//
//   scarica_grande SERVER_ENV PERCORSO_SERVER FILE_LOCALE [VOLTE]
#include "DatiServerTest.h"
#include "server/ssh/RemoteHostSsh.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include <sys/resource.h>

namespace {
double SecondiCpu() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication applicazione(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s SERVER_ENV PERCORSO_SERVER FILE_LOCALE [VOLTE]\n", argv[0]);
        return 2;
    }
    auto env = LeggiDatiServerTest(QString::fromLocal8Bit(argv[1]));
    const QString remoto = QString::fromLocal8Bit(argv[2]);
    const QString locale = QString::fromLocal8Bit(argv[3]);
    const int volte = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 3;

    QTemporaryDir cartella;
    PreparaCartellaClient(cartella.path(), env[QStringLiteral("CHIAVE")],
                          env[QStringLiteral("HOSTKEY")], {env[QStringLiteral("PORTA")]});
    OpzioniSsh opzioni;
    opzioni.cartellaSsh = cartella.path();
    opzioni.leggiConfigurazione = false;
    opzioni.usaAgente = false;
    RemoteHostSsh host(opzioni, nullptr);
    const QString indirizzo = QStringLiteral("root@127.0.0.1:") + env[QStringLiteral("PORTA")];
    QString uscita;
    // The connection and SFTP session are opened outside the timed fetches.
    host.RunCommand(indirizzo, QStringLiteral("true"));
    for (int i = 0; i < volte; ++i) {
        const double cpu = SecondiCpu();
        QElapsedTimer tempo;
        tempo.start();
        host.FetchFile(indirizzo, remoto, locale, uscita);
        const double secondi = tempo.nsecsElapsed() / 1e9;
        const double gib = QFileInfo(locale).size() / 1073741824.0;
        rusage uso{};
        getrusage(RUSAGE_SELF, &uso);
        std::printf("%.1f MB/s  %.2f s CPU per GiB  picco %ld MiB\n", gib * 1073.741824 / secondi,
                    (SecondiCpu() - cpu) / gib, uso.ru_maxrss / 1024);
        std::fflush(stdout);
    }
    return 0;
}
