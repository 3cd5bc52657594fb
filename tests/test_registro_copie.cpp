// The journal of copies on real files: what a spreadsheet and the program read back, lines cut
// short by a power cut, two programs writing at once, the oldest half moved out, the index of
// the last copies, a journal that cannot be written.
#include "registro/LettoreRegistro.h"
#include "registro/RegistroCopie.h"
#include "registro/RigaRegistro.h"
#include "supporto/ServerTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <numeric>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

RigaRegistro Riga(int numero, const QString& server = QStringLiteral("root@orvena:22"),
                  int anno = 2024) {
    RigaRegistro riga;
    riga.quando = QDateTime(QDate(anno, 1, 17), QTime(9, 30, 12)).addSecs(numero);
    riga.server = server;
    riga.indirizzo = QStringLiteral("192.168.1.20");
    riga.ditta = QStringLiteral("750");
    riga.modalita = QStringLiteral("Bonifici");
    riga.percorsoServer = QStringLiteral("/usr/orvena/DOCBON/750/240117/093000/BON%1.txt")
                              .arg(numero, 4, 10, QLatin1Char('0'));
    riga.dimensione = 5120 + numero;
    riga.modificaServer = QDateTime(QDate(2024, 1, 16), QTime(17, 15, 0));
    riga.crc = 4000000000U + static_cast<quint32>(numero);
    riga.percorsoLocale = QDir::toNativeSeparators(
        QStringLiteral("C:/Banca/BON%1.txt").arg(numero, 4, 10, QLatin1Char('0')));
    return riga;
}

QList<RigaRegistro> Righe(const QByteArray& contenuto) {
    QList<RigaRegistro> righe;
    LettoreRegistro lettore(contenuto);
    while (lettore.Prossima()) {
        righe << lettore.Riga();
    }
    return righe;
}

QList<RigaRegistro> RigheDi(const QString& percorso) {
    return Righe(Leggi(percorso));
}

// The cells as a spreadsheet splits an RFC 4180 line, quotes removed and nothing else.
QStringList CelleComeFoglio(const QByteArray& riga) {
    QStringList celle;
    QByteArray cella;
    bool traVirgolette = false;
    for (qsizetype i = 0; i < riga.size(); ++i) {
        const char c = riga[i];
        if (traVirgolette) {
            if (c == '"' && i + 1 < riga.size() && riga[i + 1] == '"') {
                cella += '"';
                ++i;
            } else if (c == '"') {
                traVirgolette = false;
            } else {
                cella += c;
            }
        } else if (c == '"' && cella.isEmpty()) {
            traVirgolette = true;
        } else if (c == ';' || (c == '\r' && riga.mid(i, 2) == "\r\n")) {
            celle << QString::fromUtf8(cella);
            cella.clear();
            if (c == '\r') {
                break;
            }
        } else {
            cella += c;
        }
    }
    return celle;
}

// The test binary run as a second program that appends to the same journal.
int ScriviRighe(const QStringList& argomenti) {
    // --scrivi JOURNAL NAME HOW_MANY MOVE_OVER START_FILE
    const QString percorso = argomenti.value(2);
    const QString nome = argomenti.value(3);
    const int quante = argomenti.value(4).toInt();
    RegistroCopie::byteMassimi = argomenti.value(5).toLongLong();
    const QString via = argomenti.value(6);
    RegistroCopie registro(percorso);
    Scrivi(via + QLatin1Char('.') + nome, "pronto");
    while (!QFile::exists(via)) {
        QThread::msleep(1);
    }
    for (int i = 0; i < quante; ++i) {
        if (const auto errore = registro.Aggiungi(Riga(i, nome))) {
            qWarning("%s", qPrintable(*errore));
            return 1;
        }
    }
    return 0;
}

} // namespace

// A failed comparison shows the line as the journal holds it.
char* toString(const RigaRegistro& riga) {
    return QTest::toString(QString::fromUtf8(RigaCsv(riga)));
}

class TestRegistroCopie : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testiDifficiliTornanoUguali_data();
    void testiDifficiliTornanoUguali();
    void rigaTroncataSaltata_data();
    void rigaTroncataSaltata();
    void righeEstraneeSaltate_data();
    void righeEstraneeSaltate();
    void ultimaCopiaPerServerDittaDocumento();
    void dueProgrammiNonPerdonoRighe_data();
    void dueProgrammiNonPerdonoRighe();
    void metaPiuVecchiaSpostataNellArchivio();
    void registroPrivatoDellUtente();
    void registroNonScrivibile_data();
    void registroNonScrivibile();
    void registroTrattenutoNonFermaOgniDocumento();

private:
    QString Percorso() const {
        return cartella_->filePath(QStringLiteral("brisantia/Travasatore/registro-copie.csv"));
    }
    std::unique_ptr<QTemporaryDir> cartella_;
};

void TestRegistroCopie::init() {
    cartella_ = std::make_unique<QTemporaryDir>();
    RegistroCopie::byteMassimi = qint64{50} * 1024 * 1024;
}

void TestRegistroCopie::cleanup() {
    RegistroCopie::byteMassimi = qint64{50} * 1024 * 1024;
    RegistroCopie::millisecondiAttesa = 5000;
}

void TestRegistroCopie::testiDifficiliTornanoUguali_data() {
    QTest::addColumn<QString>("testo");
    QTest::newRow("punto e virgola") << "BON;0001.txt";
    QTest::newRow("virgolette") << "il \"vero\" BON.txt";
    QTest::newRow("a capo") << "BON\n0001.txt";
    QTest::newRow("CR LF in mezzo") << "BON\r\n0001.txt";
    QTest::newRow("CR alla fine") << "BON0001.txt\r";
    QTest::newRow("uguale in testa") << "=HYPERLINK(\"http://x\";\"clic\")";
    QTest::newRow("più in testa") << "+39 02 1234";
    QTest::newRow("meno in testa") << "-BON0005";
    QTest::newRow("chiocciola in testa") << "@SOMMA(A1:A9)";
    QTest::newRow("tabulazione in testa") << "\t=1+1";
    QTest::newRow("CR in testa") << "\r=1+1";
    QTest::newRow("apostrofo in testa") << "'=già protetto";
    QTest::newRow("solo un apostrofo") << "'";
    QTest::newRow("accenti") << "Società Cooperativa €";
}

void TestRegistroCopie::testiDifficiliTornanoUguali() {
    QFETCH(QString, testo);
    // The text in every text cell at once, with / before it where a path needs one.
    RigaRegistro riga = Riga(1);
    riga.server = testo;
    riga.indirizzo = testo;
    riga.ditta = testo;
    riga.modalita = testo;
    riga.percorsoServer = testo;
    riga.percorsoLocale = testo;
    {
        RegistroCopie registro(Percorso());
        QCOMPARE(registro.Aggiungi(Riga(0)).value_or(QString()), QString());
        QCOMPARE(registro.Aggiungi(riga).value_or(QString()), QString());
        QCOMPARE(registro.Aggiungi(Riga(2)).value_or(QString()), QString());
    }
    // The program reads back what it wrote, and the line after it is whole.
    QCOMPARE(RigheDi(Percorso()), (QList<RigaRegistro>{Riga(0), riga, Riga(2)}));

    // A spreadsheet sees one line of ten cells, and no cell that starts a formula.
    const QByteArray contenuto = Leggi(Percorso());
    QVERIFY(contenuto.startsWith("\xEF\xBB\xBF"));
    const qsizetype inizio = contenuto.indexOf("\r\n", contenuto.indexOf("\r\n") + 2) + 2;
    const QStringList celle = CelleComeFoglio(contenuto.mid(inizio));
    QCOMPARE(celle.size(), colonneRegistro);
    for (const int i : {1, 2, 3, 4, 5, 9}) {
        const QString& cella = celle[i];
        QVERIFY2(cella.isEmpty() || !QStringView(u"=+-@\t\r").contains(cella.front()),
                 qPrintable(cella));
        QCOMPARE(cella.endsWith(testo), true);
    }
}

void TestRegistroCopie::rigaTroncataSaltata_data() {
    QTest::addColumn<QString>("nome");
    QTest::newRow("senza virgolette") << "BON0003.txt";
    // A cut inside the quotes leaves a quote open across the next line.
    QTest::newRow("tra virgolette, con un a capo") << "BON;\"00\"\r\n03.txt";
}

void TestRegistroCopie::rigaTroncataSaltata() {
    QFETCH(QString, nome);
    RigaRegistro troncata = Riga(3);
    troncata.percorsoServer = QStringLiteral("/usr/orvena/") + nome;
    troncata.percorsoLocale = QStringLiteral("C:\\Banca\\") + nome;
    const QByteArray intere = IntestazioneRegistro() + RigaCsv(Riga(1)) + RigaCsv(Riga(2));
    const QByteArray riga = RigaCsv(troncata);
    // A power cut may leave any part of the line that was being written.
    for (qsizetype taglio = 1; taglio < riga.size(); ++taglio) {
        Scrivi(Percorso(), intere + riga.left(taglio));
        const QString dove = QStringLiteral("tagliata a %1 byte").arg(taglio);
        QVERIFY2(RigheDi(Percorso()) == (QList<RigaRegistro>{Riga(1), Riga(2)}), qPrintable(dove));
        // The next line starts on a line of its own and comes back whole.
        RegistroCopie registro(Percorso());
        QCOMPARE(registro.Aggiungi(Riga(4)).value_or(QString()), QString());
        QVERIFY2(RigheDi(Percorso()) == (QList<RigaRegistro>{Riga(1), Riga(2), Riga(4)}),
                 qPrintable(dove));
        // And the index has it, not the line cut short.
        RegistroCopie riletto(Percorso());
        QVERIFY2(riletto.UltimaCopia(troncata.server, troncata.ditta, troncata.percorsoServer) ==
                     std::nullopt,
                 qPrintable(dove));
        QVERIFY2(riletto.UltimaCopia(Riga(4).server, Riga(4).ditta, Riga(4).percorsoServer),
                 qPrintable(dove));
    }
}

void TestRegistroCopie::righeEstraneeSaltate_data() {
    QTest::addColumn<QByteArray>("estranea");
    QTest::addColumn<bool>("letta");
    QTest::newRow("intestazione ripetuta") << IntestazioneRegistro().mid(3) << false;
    QTest::newRow("nove celle") << QByteArray("17/01/2024 09:30:12;a;b;c;d;/e;1;;2\r\n") << false;
    QTest::newRow("undici celle") << QByteArray("17/01/2024 09:30:12;a;b;c;d;/e;1;;2;/f;g\r\n")
                                  << false;
    QTest::newRow("data sbagliata")
        << QByteArray("32/01/2024 09:30:12;a;b;c;d;/e;1;;2;/f\r\n") << false;
    QTest::newRow("dimensione non numerica")
        << QByteArray("17/01/2024 09:30:12;a;b;c;d;/e;uno;;2;/f\r\n") << false;
    QTest::newRow("CRC oltre 32 bit")
        << QByteArray("17/01/2024 09:30:12;a;b;c;d;/e;1;;4294967296;/f\r\n") << false;
    QTest::newRow("virgolette aperte a metà file")
        << QByteArray("17/01/2024 09:30:12;a;b;c;d;\"/e;1\r\n") << false;
    QTest::newRow("virgolette dentro una cella")
        << QByteArray("17/01/2024 09:30:12;a;b;c;d;/e\"x\";1;;2;/f\r\n") << false;
    QTest::newRow("CR da solo") << QByteArray("17/01/2024 09:30:12;a;b\rc;d;/e;1;;2;/f\r\n")
                                << false;
    // As a spreadsheet saves it again: minutes only, LF alone.
    QTest::newRow("salvata da un foglio di calcolo")
        << QByteArray("17/01/2024 09:30;a;b;c;d;/e;1;16/01/2024 17:15;2;/f\n") << true;
}

void TestRegistroCopie::righeEstraneeSaltate() {
    QFETCH(QByteArray, estranea);
    QFETCH(bool, letta);
    const QList<RigaRegistro> righe =
        Righe(IntestazioneRegistro() + RigaCsv(Riga(1)) + estranea + RigaCsv(Riga(2)));
    QCOMPARE(righe.size(), letta ? 3 : 2);
    QCOMPARE(righe.first(), Riga(1));
    QCOMPARE(righe.last(), Riga(2));
    if (letta) {
        QCOMPARE(righe[1].quando, QDateTime(QDate(2024, 1, 17), QTime(9, 30)));
        QCOMPARE(righe[1].percorsoLocale, QStringLiteral("/f"));
    }
}

void TestRegistroCopie::ultimaCopiaPerServerDittaDocumento() {
    const auto riga = [](const QString& server, const QString& ditta, const QString& documento,
                         int ora, const QString& cartella) {
        RigaRegistro r = Riga(0, server);
        r.ditta = ditta;
        r.percorsoServer = documento;
        r.quando = QDateTime(QDate(2024, 1, 17), QTime(ora, 5, 59));
        r.percorsoLocale = QDir::toNativeSeparators(cartella + QStringLiteral("/BON0001.txt"));
        return r;
    };
    const QString bon = QStringLiteral("/usr/orvena/DOCBON/750/240117/093000/BON0001.txt");
    // A name that needs quotes lives in the index apart from the journal's bytes.
    const QString strano = QStringLiteral("/usr/orvena/DOCBON/750/240117/093000/BON;\"1\".txt");
    {
        RegistroCopie registro(Percorso());
        for (const RigaRegistro& r :
             {riga("orvena", "750", bon, 8, "C:/Prima"),
              riga("orvena", "751", bon, 9, "C:/Ditta751"),
              riga("altro", "750", bon, 10, "C:/Altro"), riga("orvena", "750", bon, 11, "C:/Banca"),
              riga("orvena", "750", strano, 12, "C:/Strano")}) {
            QCOMPARE(registro.Aggiungi(r).value_or(QString()), QString());
        }
        // The object that wrote the lines knows them at once.
        QCOMPARE(registro.UltimaCopia("orvena", "750", bon)->cartella,
                 QDir::toNativeSeparators(QStringLiteral("C:/Banca")));
    }
    RegistroCopie registro(Percorso());
    const auto copia = registro.UltimaCopia("orvena", "750", bon);
    QVERIFY(copia);
    QCOMPARE(copia->quando, QDateTime(QDate(2024, 1, 17), QTime(11, 5, 59)));
#ifdef Q_OS_WIN
    QCOMPARE(copia->cartella, QDir::toNativeSeparators(QStringLiteral("C:/Banca")));
#endif
    QCOMPARE(registro.UltimaCopia("orvena", "751", bon)->quando.time().hour(), 9);
    QCOMPARE(registro.UltimaCopia("altro", "750", bon)->quando.time().hour(), 10);
    QCOMPARE(registro.UltimaCopia("orvena", "750", strano)->quando.time().hour(), 12);
    // Another server name, another company, another letter case: never copied.
    QCOMPARE(registro.UltimaCopia("orvena2", "750", bon), std::nullopt);
    QCOMPARE(registro.UltimaCopia("orvena", "7500", bon), std::nullopt);
    QCOMPARE(registro.UltimaCopia("orvena", "750", bon.toLower()), std::nullopt);
    // A copy made now is the last one.
    RigaRegistro nuova = riga("orvena", "750", bon, 13, "C:/Nuova");
    QCOMPARE(registro.Aggiungi(nuova).value_or(QString()), QString());
    QCOMPARE(registro.UltimaCopia("orvena", "750", bon)->quando.time().hour(), 13);
}

void TestRegistroCopie::dueProgrammiNonPerdonoRighe_data() {
    QTest::addColumn<qint64>("byteMassimi");
    QTest::newRow("senza spostamenti") << qint64{50} * 1024 * 1024;
    // The oldest half moves out many times while both write.
    QTest::newRow("con spostamenti") << qint64{32} * 1024;
}

void TestRegistroCopie::dueProgrammiNonPerdonoRighe() {
    QFETCH(qint64, byteMassimi);
    constexpr int quante = 1500;
    const QString via = cartella_->filePath(QStringLiteral("via"));
    std::vector<std::unique_ptr<QProcess>> programmi;
    for (const char* nome : {"A", "B"}) {
        auto& programma = programmi.emplace_back(std::make_unique<QProcess>());
        programma->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        programma->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--scrivi"), Percorso(), QString::fromLatin1(nome),
                          QString::number(quante), QString::number(byteMassimi), via});
    }
    // Both start writing at the same moment.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(via + QStringLiteral(".A")) &&
                                 QFile::exists(via + QStringLiteral(".B")),
                             60000);
    Scrivi(via, "via");
    for (const auto& programma : programmi) {
        QVERIFY(programma->waitForFinished(120000));
        QCOMPARE(programma->exitCode(), 0);
    }

    // The archive holds the older lines, the journal the newer ones: each line of each program
    // once, in its order, every line whole.
    const QString archivio =
        QFileInfo(Percorso()).dir().filePath(QStringLiteral("registro-copie-2024.csv"));
    QCOMPARE(QFile::exists(archivio), byteMassimi < 1024 * 1024);
    QMap<QString, QList<int>> lette;
    int alternanze = 0;
    for (const QString& file : {archivio, Percorso()}) {
        if (!QFile::exists(file)) {
            continue;
        }
        const QByteArray contenuto = Leggi(file);
        const QList<RigaRegistro> righe = Righe(contenuto);
        if (!contenuto.isEmpty()) {
            QVERIFY(contenuto.startsWith(IntestazioneRegistro()));
            QCOMPARE(contenuto.count("\r\n"), righe.size() + 1);
        }
        for (qsizetype i = 0; i < righe.size(); ++i) {
            lette[righe[i].server] << static_cast<int>(righe[i].dimensione - 5120);
            alternanze += i > 0 && righe[i].server != righe[i - 1].server ? 1 : 0;
        }
    }
    QList<int> tutte(quante);
    std::iota(tutte.begin(), tutte.end(), 0);
    QCOMPARE(lette.value(QStringLiteral("A")), tutte);
    QCOMPARE(lette.value(QStringLiteral("B")), tutte);
    // The two really wrote at the same time.
    QVERIFY2(alternanze >= 2, qPrintable(QString::number(alternanze)));
    if (byteMassimi < 1024 * 1024) {
        QVERIFY(QFileInfo(Percorso()).size() <= byteMassimi);
    }
}

void TestRegistroCopie::metaPiuVecchiaSpostataNellArchivio() {
    RegistroCopie::byteMassimi = 4000;
    const qint64 perRiga = RigaCsv(Riga(0, QStringLiteral("s"), 2023)).size();
    RegistroCopie registro(Percorso());
    QList<RigaRegistro> scritte;
    // Lines of 2023, until the journal first passes its size: the archive is named after them,
    // not after today.
    for (int i = 0; QFileInfo(Percorso()).size() + perRiga <= RegistroCopie::byteMassimi; ++i) {
        scritte << Riga(i, QStringLiteral("s"), 2023);
        QCOMPARE(registro.Aggiungi(scritte.last()).value_or(QString()), QString());
    }
    const QString archivio2023 =
        QFileInfo(Percorso()).dir().filePath(QStringLiteral("registro-copie-2023.csv"));
    QVERIFY(!QFile::exists(archivio2023));
    scritte << Riga(100, QStringLiteral("s"), 2023);
    QCOMPARE(registro.Aggiungi(scritte.last()).value_or(QString()), QString());

    // The oldest half, whole lines, under the year of its oldest line; both files start with
    // the header, and together they hold every line once, in order.
    const QList<RigaRegistro> archiviate = RigheDi(archivio2023);
    const QList<RigaRegistro> rimaste = RigheDi(Percorso());
    QVERIFY(Leggi(archivio2023).startsWith(IntestazioneRegistro()));
    QVERIFY(Leggi(Percorso()).startsWith(IntestazioneRegistro()));
    QVERIFY(archiviate.size() >= scritte.size() / 2 - 1 &&
            archiviate.size() <= scritte.size() / 2 + 1);
    QCOMPARE(archiviate + rimaste, scritte);
    QVERIFY(QFileInfo(Percorso()).size() <= RegistroCopie::byteMassimi);

    // The next move adds to the same archive, with no second header.
    for (int i = 101; RigheDi(archivio2023).size() == archiviate.size(); ++i) {
        QVERIFY(i < 200);
        scritte << Riga(i, QStringLiteral("s"), 2023);
        QCOMPARE(registro.Aggiungi(scritte.last()).value_or(QString()), QString());
    }
    QCOMPARE(Leggi(archivio2023).count("Data e ora della copia"), 1);
    QCOMPARE(RigheDi(archivio2023) + RigheDi(Percorso()), scritte);
    // The index kept every copy, whatever file holds its line.
    RegistroCopie riletto(Percorso());
    QVERIFY(riletto.UltimaCopia(scritte.last().server, scritte.last().ditta,
                                scritte.last().percorsoServer));
}

void TestRegistroCopie::registroPrivatoDellUtente() {
#ifdef Q_OS_WIN
    QSKIP("Windows: the folder under %APPDATA% is the user's own");
#else
    // Whatever the umask, the folder and the files are the user's alone.
    const mode_t prima = ::umask(0);
    const auto ripristina = qScopeGuard([&] { ::umask(prima); });
    RegistroCopie::byteMassimi = 2000;
    RegistroCopie registro(Percorso());
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(registro.Aggiungi(Riga(i)).value_or(QString()), QString());
    }
    const auto modo = [](const QString& percorso) {
        struct stat stato {};
        ::lstat(QFile::encodeName(percorso).constData(), &stato);
        return stato.st_mode & 07777;
    };
    const QDir cartella = QFileInfo(Percorso()).dir();
    QCOMPARE(modo(cartella.path()), 0700U);
    for (const QString& file : cartella.entryList(QDir::Files)) {
        QVERIFY2(modo(cartella.filePath(file)) == 0600U, qPrintable(file));
    }
    QVERIFY(QFile::exists(cartella.filePath(QStringLiteral("registro-copie-2024.csv"))));
    QVERIFY(QFile::exists(cartella.filePath(QStringLiteral("registro-copie.lock"))));

    // A link planted in place of the journal is not followed.
    const QString altrove = cartella_->filePath(QStringLiteral("altrove"));
    Scrivi(altrove, "di qualcun altro");
    QFile::remove(Percorso());
    QVERIFY(QFile::link(altrove, Percorso()));
    const auto errore = registro.Aggiungi(Riga(99));
    QVERIFY(errore);
    QVERIFY2(errore->contains(QStringLiteral("collegamento")), qPrintable(*errore));
    QCOMPARE(Leggi(altrove), QByteArray("di qualcun altro"));
#endif
}

void TestRegistroCopie::registroNonScrivibile_data() {
    QTest::addColumn<QString>("ostacolo");
    QTest::addColumn<QString>("causa");
    QTest::newRow("una cartella al posto del registro")
        << "brisantia/Travasatore/registro-copie.csv"
        << "al suo posto c'è una cartella";
    QTest::newRow("un file al posto della cartella") << "brisantia"
                                                     << "impossibile creare la cartella";
}

void TestRegistroCopie::registroNonScrivibile() {
    QFETCH(QString, ostacolo);
    QFETCH(QString, causa);
    if (ostacolo.endsWith(QLatin1String(".csv"))) {
        QVERIFY(QDir().mkpath(cartella_->filePath(ostacolo)));
    } else {
        Scrivi(cartella_->filePath(ostacolo), "un file");
    }
    RegistroCopie registro(Percorso());
    const auto errore = registro.Aggiungi(Riga(1));
    QVERIFY(errore);
    QVERIFY2(errore->contains(causa), qPrintable(*errore));
    // The copy was made all the same: the window still marks it while it is open.
    QVERIFY(registro.UltimaCopia(Riga(1).server, Riga(1).ditta, Riga(1).percorsoServer));
}

void TestRegistroCopie::registroTrattenutoNonFermaOgniDocumento() {
#ifdef Q_OS_WIN
    QSKIP("the lock is taken here as another program on Linux takes it");
#else
    // Another program holds the journal's lock and does not let it go (stopped, or stuck).
    RegistroCopie::millisecondiAttesa = 1000;
    RegistroCopie registro(Percorso());
    QCOMPARE(registro.Aggiungi(Riga(0)).value_or(QString()), QString());
    const int altro =
        ::open(QFile::encodeName(
                   QFileInfo(Percorso()).dir().filePath(QStringLiteral("registro-copie.lock")))
                   .constData(),
               O_RDWR);
    QVERIFY(altro >= 0);
    const auto chiudi = qScopeGuard([&] { ::close(altro); });
    QCOMPARE(::flock(altro, LOCK_EX), 0);
    QElapsedTimer tempo;
    tempo.start();
    for (int i = 1; i <= 10; ++i) {
        const auto errore = registro.Aggiungi(Riga(i));
        QVERIFY(errore);
        QVERIFY2(errore->contains(QStringLiteral("occupato")), qPrintable(*errore));
    }
    // One wait, not ten.
    QVERIFY2(tempo.elapsed() < 3000, qPrintable(QString::number(tempo.elapsed())));
    QVERIFY(tempo.elapsed() >= 1000);
    // Let go: the next line is written, and waits as usual again.
    QCOMPARE(::flock(altro, LOCK_UN), 0);
    QCOMPARE(registro.Aggiungi(Riga(11)).value_or(QString()), QString());
    QCOMPARE(::flock(altro, LOCK_EX), 0);
    tempo.restart();
    QVERIFY(registro.Aggiungi(Riga(12)));
    QVERIFY(tempo.elapsed() >= 1000);
    QCOMPARE(RigheDi(Percorso()), (QList<RigaRegistro>{Riga(0), Riga(11)}));
#endif
}

int main(int argc, char** argv) {
    QCoreApplication applicazione(argc, argv);
    const QStringList argomenti = QCoreApplication::arguments();
    if (argomenti.value(1) == QLatin1String("--scrivi")) {
        return ScriviRighe(argomenti);
    }
    TestRegistroCopie test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_registro_copie.moc"
