// The local work folder: private, made anew when it has gone, removed when a signal ends the
// program, and what a killed run left behind removed at a later start. The signals go to the
// real program, started with a temporary folder of its own and a server that refuses it, so
// that it waits in its message box with the work folder made.
#include "server/pc/FileParziale.h"
#include "server/pc/LocalWorkspace.h"
#include "supporto/FileLocali.h"
#include "supporto/ServerTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

#ifndef Q_OS_WIN
#include <csignal>
#include <unistd.h>
#endif

namespace {

QStringList CartelleDiLavoro(const QString& cartella) {
    QStringList trovate;
    for (const QString& nome :
         QDir(cartella).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (LocalWorkspace::EUnaCartellaDiLavoro(nome)) {
            trovate << nome;
        }
    }
    return trovate;
}

#ifndef Q_OS_WIN
// The real program, with a temporary folder, a home and an SSH folder of its own, pointed at a
// port where nobody listens: it makes its work folder for the first listing, then waits in the
// message box that tells the connection was refused.
class ProgrammaAvviato {
public:
    ProgrammaAvviato() {
        QDir().mkpath(Temporanea());
        QDir().mkpath(radice_.filePath(QStringLiteral("casa")));
        QDir().mkpath(radice_.filePath(QStringLiteral("ssh")));
        QDir().mkpath(radice_.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(radice_.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }
    ~ProgrammaAvviato() {
        if (processo_.state() != QProcess::NotRunning) {
            processo_.kill();
            processo_.waitForFinished();
        }
    }
    ProgrammaAvviato(const ProgrammaAvviato&) = delete;
    ProgrammaAvviato& operator=(const ProgrammaAvviato&) = delete;

    QString Temporanea() const { return radice_.filePath(QStringLiteral("tmp")); }
    // The settings as the program reads them there.
    QString Impostazioni() const {
        return radice_.filePath(QStringLiteral("casa/brisantia/Travasatore.conf"));
    }
    QProcess& Processo() { return processo_; }

    // prima: a shell line run before the program takes its place (a trap, as nohup would set).
    void Avvia(const QString& prima = {}) {
        QTcpServer occupata;
        occupata.listen(QHostAddress::LocalHost);
        const QString host = QStringLiteral("127.0.0.1:%1").arg(occupata.serverPort());
        occupata.close(); // now nobody listens there
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("TMPDIR"), Temporanea());
        ambiente.insert(QStringLiteral("HOME"), radice_.filePath(QStringLiteral("casa")));
        ambiente.insert(QStringLiteral("XDG_CONFIG_HOME"),
                        radice_.filePath(QStringLiteral("casa")));
        ambiente.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                        radice_.filePath(QStringLiteral("runtime")));
        ambiente.insert(QStringLiteral("TRAVASATORE_SSH_DIR"),
                        radice_.filePath(QStringLiteral("ssh")));
        ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        processo_.setProcessEnvironment(ambiente);
        processo_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList argomenti{QStringLiteral("-h"), host, QStringLiteral("-c"),
                                    QStringLiteral("750")};
        if (prima.isEmpty()) {
            processo_.start(QStringLiteral(TRAVASATORE_ESEGUIBILE), argomenti);
        } else {
            processo_.start(QStringLiteral("sh"),
                            QStringList{QStringLiteral("-c"),
                                        prima + QStringLiteral("; exec \"$0\" \"$@\""),
                                        QStringLiteral(TRAVASATORE_ESEGUIBILE)} +
                                argomenti);
        }
    }

    // The program's own work folder, once it has made it; empty if it did not in time.
    QString AttendiCartella(const QStringList& giaPresenti) {
        for (int i = 0; i < 600 && processo_.state() != QProcess::NotRunning; ++i) {
            for (const QString& nome : CartelleDiLavoro(Temporanea())) {
                if (!giaPresenti.contains(nome)) {
                    return QDir(Temporanea()).filePath(nome);
                }
            }
            QTest::qWait(50);
        }
        return {};
    }

    void Segnale(int segnale) { ::kill(static_cast<pid_t>(processo_.processId()), segnale); }

private:
    QTemporaryDir radice_;
    QProcess processo_;
};
#endif

} // namespace

class TestCartellaLavoro : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cartellaSparitaSiRifa_data();
    void cartellaSparitaSiRifa();
    void abbandonateRimosseSoloSeDellUtente_data();
    void abbandonateRimosseSoloSeDellUtente();
    void segnaleRimuoveLaCartella_data();
    void segnaleRimuoveLaCartella();
    void segnaleIgnoratoAllAvvioRestaIgnorato();
    void segnaleRimuoveLaCopiaInCorso();
    void crolloPrimaDeiNomiLasciaSoloTemporanei();
    void avvioRimuoveLeAbbandonate();
};

void TestCartellaLavoro::cartellaSparitaSiRifa_data() {
    QTest::addColumn<bool>("collegamento");
    QTest::newRow("rimossa") << false;
    QTest::newRow("al suo posto un collegamento a un'altra cartella") << true;
}

void TestCartellaLavoro::cartellaSparitaSiRifa() {
    // A start of the program on the next day removed the folder of this idle run, or the name
    // now leads elsewhere: the next listing gets a new private folder, never that one.
    QFETCH(bool, collegamento);
    const QString prima = LocalWorkspace::WorkFolder();
    QVERIFY(QFileInfo(prima).isDir());
    QVERIFY(QDir(prima).removeRecursively());
    QTemporaryDir altrove;
    if (collegamento) {
        QVERIFY(QFile::link(altrove.path(), prima));
    }
    const QString dopo = LocalWorkspace::WorkFolder();
    QVERIFY(dopo != prima);
    const QFileInfo nuova(dopo);
    QVERIFY(nuova.isDir());
    QVERIFY(!nuova.isSymLink());
    QVERIFY(LocalWorkspace::EUnaCartellaDiLavoro(nuova.fileName()));
#ifndef Q_OS_WIN
    QCOMPARE(PermessiFile(dopo), 0700);
#endif
    QFile::remove(prima);
    QCOMPARE(LocalWorkspace::WorkFolder(), dopo);
}

void TestCartellaLavoro::abbandonateRimosseSoloSeDellUtente_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("tipo"); // cartella, file, collegamento, altrui
    QTest::addColumn<int>("ore");
    QTest::addColumn<bool>("rimossa");
    const QString cartella = QStringLiteral("cartella");
    QTest::newRow("di due giorni fa")
        << QStringLiteral("Travasatore-Ab12Cd") << cartella << 48 << true;
    QTest::newRow("di poco fa") << QStringLiteral("Travasatore-Ef34Gh") << cartella << 0 << false;
    QTest::newRow("di 23 ore fa") << QStringLiteral("Travasatore-Ij56Kl") << cartella << 23
                                  << false;
    QTest::newRow("nome minuscolo")
        << QStringLiteral("travasatore-Mn78Op") << cartella << 48 << false;
    QTest::newRow("nome corto") << QStringLiteral("Travasatore-Qr9") << cartella << 48 << false;
    QTest::newRow("nome lungo") << QStringLiteral("Travasatore-Qr90StU") << cartella << 48 << false;
    QTest::newRow("un file") << QStringLiteral("Travasatore-Uv12Wx") << QStringLiteral("file") << 48
                             << false;
    QTest::newRow("un collegamento a una cartella vecchia")
        << QStringLiteral("Travasatore-Yz34Ab") << QStringLiteral("collegamento") << 48 << false;
    QTest::newRow("di un altro utente")
        << QStringLiteral("Travasatore-Cd56Ef") << QStringLiteral("altrui") << 48 << false;
}

void TestCartellaLavoro::abbandonateRimosseSoloSeDellUtente() {
    QFETCH(QString, nome);
    QFETCH(QString, tipo);
    QFETCH(int, ore);
    QFETCH(bool, rimossa);
    QTemporaryDir temporanea;
    const QString voce = temporanea.filePath(nome);
    const QString bersaglio = temporanea.filePath(QStringLiteral("bersaglio"));
    // A listing file inside the folder (inside the link's target for a link).
    QString contenuto;
    if (tipo == QStringLiteral("file")) {
        Scrivi(voce, "non una cartella");
    } else {
        contenuto = (tipo == QStringLiteral("collegamento") ? bersaglio : voce) +
                    QStringLiteral("/47113.1");
        Scrivi(contenuto, "elenco di un giro ucciso");
        Invecchia(contenuto, ore);
    }
    if (tipo == QStringLiteral("collegamento")) {
        QVERIFY(QFile::link(bersaglio, voce));
    }
    if (tipo == QStringLiteral("altrui")) {
#ifdef Q_OS_WIN
        QSKIP("su Windows la cartella temporanea è dell'utente");
#else
        if (::geteuid() != 0) {
            QSKIP("serve root per dare la cartella a un altro utente");
        }
        QVERIFY(::chown(QFile::encodeName(voce).constData(), 65534, 65534) == 0);
#endif
    }
    Invecchia(voce, ore);
    LocalWorkspace::RimuoviCartelleAbbandonate(temporanea.path());
    QCOMPARE(QFileInfo::exists(voce) || QFileInfo(voce).isSymLink(), !rimossa);
    if (!contenuto.isEmpty()) {
        QCOMPARE(QFileInfo::exists(contenuto), !rimossa);
    }
}

void TestCartellaLavoro::segnaleRimuoveLaCartella_data() {
#ifndef Q_OS_WIN
    QTest::addColumn<int>("segnale");
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGINT") << int{SIGINT};
    QTest::newRow("SIGHUP") << int{SIGHUP};
#endif
}

void TestCartellaLavoro::segnaleRimuoveLaCartella() {
#ifdef Q_OS_WIN
    QSKIP("segnali POSIX");
#else
    QFETCH(int, segnale);
    ProgrammaAvviato programma;
    programma.Avvia();
    const QString cartella = programma.AttendiCartella({});
    QVERIFY2(!cartella.isEmpty(), "il programma non ha creato la cartella di lavoro");
    programma.Segnale(segnale);
    QVERIFY(programma.Processo().waitForFinished(20000));
    // Ended by the signal itself, as without the clean-up.
    QCOMPARE(programma.Processo().exitStatus(), QProcess::CrashExit);
    QCOMPARE(programma.Processo().exitCode(), segnale);
    QVERIFY2(!QFileInfo::exists(cartella), qPrintable(cartella));
#endif
}

void TestCartellaLavoro::segnaleIgnoratoAllAvvioRestaIgnorato() {
#ifdef Q_OS_WIN
    QSKIP("segnali POSIX");
#else
    // Started as nohup starts it: a closed terminal does not end the program nor take its folder.
    ProgrammaAvviato programma;
    programma.Avvia(QStringLiteral("trap '' HUP"));
    const QString cartella = programma.AttendiCartella({});
    QVERIFY2(!cartella.isEmpty(), "il programma non ha creato la cartella di lavoro");
    programma.Segnale(SIGHUP);
    QVERIFY(!programma.Processo().waitForFinished(1500));
    QVERIFY(QFileInfo(cartella).isDir());
    programma.Segnale(SIGTERM);
    QVERIFY(programma.Processo().waitForFinished(20000));
    QVERIFY(!QFileInfo::exists(cartella));
#endif
}

void TestCartellaLavoro::avvioRimuoveLeAbbandonate() {
#ifdef Q_OS_WIN
    QSKIP("il programma si ferma con un segnale POSIX");
#else
    // Eleven folders of killed runs were found on a shared PC: the next start removes those
    // untouched for a day and leaves a fresh one, maybe another run's still at work.
    ProgrammaAvviato programma;
    const QString vecchia =
        QDir(programma.Temporanea()).filePath(QStringLiteral("Travasatore-Ab12Cd"));
    const QString fresca =
        QDir(programma.Temporanea()).filePath(QStringLiteral("Travasatore-Ef34Gh"));
    Scrivi(vecchia + QStringLiteral("/47113.1"), "elenco");
    Invecchia(vecchia + QStringLiteral("/47113.1"), 30);
    Invecchia(vecchia, 30);
    Scrivi(fresca + QStringLiteral("/47114.1"), "elenco");
    programma.Avvia();
    const QString propria = programma.AttendiCartella(
        {QStringLiteral("Travasatore-Ab12Cd"), QStringLiteral("Travasatore-Ef34Gh")});
    QVERIFY2(!propria.isEmpty(), "il programma non ha creato la cartella di lavoro");
    QVERIFY(!QFileInfo::exists(vecchia));
    QVERIFY(QFileInfo::exists(fresca + QStringLiteral("/47114.1")));
    programma.Segnale(SIGTERM);
    QVERIFY(programma.Processo().waitForFinished(20000));
    QCOMPARE(CartelleDiLavoro(programma.Temporanea()),
             QStringList{QStringLiteral("Travasatore-Ef34Gh")});
#endif
}

void TestCartellaLavoro::segnaleRimuoveLaCopiaInCorso() {
#ifdef Q_OS_WIN
    QSKIP("segnali POSIX");
#else
    // A copy being written when SIGTERM comes: its temporary file goes with the work folder,
    // not at the next transfer into the same folder.
    QTemporaryDir destinazione;
    QProcess copia;
    copia.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copia.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--copia-in-corso"), destinazione.filePath(QStringLiteral("BON.txt"))});
    QVERIFY(copia.waitForReadyRead(20000));
    const QString temporaneo = QString::fromLocal8Bit(copia.readLine().trimmed());
    QVERIFY2(QFileInfo::exists(temporaneo), qPrintable(temporaneo));
    ::kill(static_cast<pid_t>(copia.processId()), SIGTERM);
    QVERIFY(copia.waitForFinished(20000));
    QCOMPARE(copia.exitStatus(), QProcess::CrashExit);
    QCOMPARE(copia.exitCode(), int{SIGTERM});
    QCOMPARE(
        QDir(destinazione.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
#endif
}

void TestCartellaLavoro::crolloPrimaDeiNomiLasciaSoloTemporanei() {
#ifdef Q_OS_WIN
    QSKIP("il crollo si simula con un segnale POSIX");
#else
    // A crash after a group of copies went to the disk together and before they took their
    // names: only temporary files, none under a document's name; the next start clears them
    // from the remembered destination once no run can still be writing them.
    QTemporaryDir destinazione;
    Scrivi(destinazione.filePath(QStringLiteral("BON2.txt")), "la copia di ieri");
    QProcess copie;
    copie.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copie.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gruppo-poi-crollo"), destinazione.path()});
    QVERIFY(copie.waitForFinished(20000));
    QCOMPARE(copie.exitStatus(), QProcess::CrashExit);
    const QStringList temporanei = Temporanei(destinazione.path());
    QCOMPARE(temporanei.size(), 5);
    QCOMPARE(QDir(destinazione.path()).entryList(QDir::Files),
             QStringList{QStringLiteral("BON2.txt")});
    QCOMPARE(Leggi(destinazione.filePath(QStringLiteral("BON2.txt"))),
             QByteArray("la copia di ieri"));
    for (const QString& nome : temporanei) {
        Invecchia(destinazione.filePath(nome), 1);
    }
    ProgrammaAvviato programma;
    QDir().mkpath(QFileInfo(programma.Impostazioni()).path());
    Scrivi(programma.Impostazioni(),
           "[General]\nDirBonifici=" + QFile::encodeName(destinazione.path()) + "/\n");
    programma.Avvia();
    QTRY_COMPARE_WITH_TIMEOUT(Temporanei(destinazione.path()), QStringList(), 20000);
    QCOMPARE(Leggi(destinazione.filePath(QStringLiteral("BON2.txt"))),
             QByteArray("la copia di ieri"));
#endif
}

#ifndef Q_OS_WIN
namespace {
// A transfer's group of copies written and flushed together, then a crash before any rename.
[[noreturn]] void GruppoPoiCrollo(const QString& cartella) {
    std::vector<std::unique_ptr<FileParziale>> copie;
    std::vector<FileParziale*> insieme;
    const QByteArray dati(4096, 'g');
    for (int i = 0; i < 5; ++i) {
        copie.push_back(std::make_unique<FileParziale>(
            cartella + QStringLiteral("/BON%1.txt").arg(i), QStringLiteral("/usr/orvena/BON")));
        copie.back()->Scrivi(0, dati.constData(), dati.size(), dati.size());
        insieme.push_back(copie.back().get());
    }
    FileParziale::ScriviSulDiscoInsieme(insieme);
    ::raise(SIGKILL);
    std::abort();
}

// The test's own program as a transfer halfway through a document: it prints the copy's
// temporary file and waits for the signal.
[[noreturn]] void CopiaInCorso(const QString& destinazione) {
    FileParziale copia(destinazione, QStringLiteral("/usr/orvena/DOCBON/750/BON.txt"));
    const QByteArray dati(4096, 'b');
    copia.Scrivi(0, dati.constData(), dati.size(), 2 * dati.size());
    std::printf("%s\n", QFile::encodeName(copia.PercorsoTemporaneo()).constData());
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
} // namespace
#endif

int main(int argc, char** argv) {
#ifndef Q_OS_WIN
    if (argc == 3 && QByteArray(argv[1]) == "--copia-in-corso") {
        CopiaInCorso(QFile::decodeName(argv[2]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--gruppo-poi-crollo") {
        GruppoPoiCrollo(QFile::decodeName(argv[2]));
    }
#endif
    QCoreApplication applicazione(argc, argv);
    TestCartellaLavoro test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_cartella_lavoro.moc"
