// The server folder listing against the real server: its format, its order, what it does with
// paths that hold blanks or shell characters, and what it leaves behind.
#include "server/ElencoCartella.h"
#include "server/EsitoAzione.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {
void Crea(const QString& percorso, const QByteArray& dati = "x") {
    QDir().mkpath(QFileInfo(percorso).path());
    QFile file(percorso);
    file.open(QIODevice::WriteOnly);
    file.write(dati);
}

// Makes a folder of another user's, open to all, under a name of the server's /tmp (a path on
// the test's side).
bool PiantaCartellaAltrui(const QString& suServer) {
    return QDir().mkdir(suServer) &&
           ::chown(QFile::encodeName(suServer).constData(), 4242, 4242) == 0 &&
           QFile::setPermissions(suServer, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// A remote host that hands every new private folder's name to occupa before the listing can
// use it: another user of the server who is always first.
class RemoteHostCheOccupa final : public RemoteHost {
public:
    RemoteHostCheOccupa(RemoteHostSsh& reale, std::function<void(const QString&)> occupa)
        : reale_(reale), occupa_(std::move(occupa)) {}
    void RunCommand(const QString& host, const QString& commandLine) override {
        reale_.RunCommand(host, commandLine);
    }
    void FetchFile(const QString& host, const QString& serverPath, const QString& localPath,
                   QString& uscita, const AvanzamentoFetch& avanzamento) override {
        reale_.FetchFile(host, serverPath, localPath, uscita, avanzamento);
    }
    void IniziaGruppo(const QString& host) override { reale_.IniziaGruppo(host); }
    void ChiudiGruppo(const QString& host) override { reale_.ChiudiGruppo(host); }
    QString CartellaPrivata(const QString& host) override { return reale_.CartellaPrivata(host); }
    QString AltraCartellaPrivata(const QString& host) override {
        const QString nome = reale_.AltraCartellaPrivata(host);
        occupa_(nome);
        nomi << nome;
        return nome;
    }
    QStringList nomi;

private:
    RemoteHostSsh& reale_;
    std::function<void(const QString&)> occupa_;
};
} // namespace

class TestElencoCartella : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void elenchi_data();
    void elenchi();
    void ogniElencoUnaSolaAttesaDelServer_data();
    void ogniElencoUnaSolaAttesaDelServer();
    void fineRigaCrLf();
    void nomiSpeciali();
    void percorsoNonEseguito_data();
    void percorsoNonEseguito();
    void elenchiContemporaneiRestanoSeparati();
    void elencoSenzaConversioneEUnFallimento();
    void nomeLatin1SiRiprende();
    void nomiCheSiLegonoUgualiNonSiMostrano();
    void elencoTroppoGrandeFallisce();
    void altroUtenteNonFalsificaGliElenchi();
    void cartellaPrivataFinoAllaFineDelCollegamento();
    void cartellaPrivataNonNostraSiCambia_data();
    void cartellaPrivataNonNostraSiCambia();
    void cartellaPrivataSempreOccupata();
    void tmpDelServerPiena_data();
    void tmpDelServerPiena();

private:
    QStringList Elenca(const QString& cartella, bool conFile, bool* esiste = nullptr);

    AmbienteServer server_;
    QTemporaryDir locale_;
    std::unique_ptr<RemoteHostSsh> remoto_;
};

void TestElencoCartella::initTestCase() {
    QVERIFY(server_.Prepara());
    remoto_ = server_.RemoteHostReale();
    const QString ordine = server_.Fixture() + QStringLiteral("/ordine/");
    for (const char* nome : {"a", "b.txt", "c.csv", "e.txt", "f.tar.gz", ".nascosto"}) {
        Crea(ordine + QString::fromLatin1(nome));
    }
    QDir().mkpath(ordine + QStringLiteral("d"));
    QDir().mkpath(server_.Fixture() + QStringLiteral("/vuota"));
}

QStringList TestElencoCartella::Elenca(const QString& cartella, bool conFile, bool* esiste) {
    const QString locale = locale_.filePath(QStringLiteral("3600.1"));
    ElencaCartellaServer(*remoto_, server_.Host(), cartella, QStringLiteral("/tmp/3600.1"), locale,
                         conFile);
    const auto righe = LeggiFileElenco(locale);
    if (esiste) {
        *esiste = righe.has_value();
    }
    QFile::remove(locale);
    // Whatever happened, the server's /tmp holds nothing of it.
    [&] {
        remoto_->RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
        QCOMPARE(server_.FileInTmp(), QStringList());
    }();
    return righe.value_or(QStringList{QStringLiteral("<nessun file>")});
}

void TestElencoCartella::elenchi_data() {
    QTest::addColumn<QString>("cartella");
    QTest::addColumn<bool>("conFile");
    QTest::addColumn<QStringList>("righe");
    QTest::newRow("solo cartelle, la più recente prima")
        << "/usr/orvena/DOCBON/750/" << false << QStringList{"240116/", "240115/", "231231/"};
    QTest::newRow("ogni voce") << "/usr/orvena/DOCBON/750/" << true
                               << QStringList{"leggimi.txt", "240116/", "240115/", "231231/"};
    QTest::newRow("ordine inverso per estensione")
        << "/usr/orvena/ordine/" << true
        << QStringList{"e.txt", "b.txt", "f.tar.gz", "c.csv", "d/", "a"};
    QTest::newRow("solo cartelle in una cartella di ore")
        << "/usr/orvena/DOCBON/750/240116/" << false << QStringList{"101500/", "093000/"};
    QTest::newRow("sottocartella tra i documenti")
        << "/usr/orvena/RIBPAS/750/240116/101500/" << true
        << QStringList{"BON0003.txt", "BON0002.txt", "BON0001.txt", "riepilogo", "allegati/"};
    QTest::newRow("percorso mancante") << "/usr/orvena/non/esiste/" << true << QStringList{};
    QTest::newRow("cartella vuota") << "/usr/orvena/vuota/" << true << QStringList{};
    QTest::newRow("percorso di un file")
        << "/usr/orvena/tmp/docrib" << true << QStringList{"/usr/orvena/tmp/docrib"};
    QTest::newRow("cartella senza sottocartelle")
        << "/usr/orvena/DOCBON/750/231231/" << false << QStringList{};
}

void TestElencoCartella::elenchi() {
    QFETCH(QString, cartella);
    QFETCH(bool, conFile);
    bool esiste = false;
    const QStringList righe = Elenca(cartella, conFile, &esiste);
    QVERIFY(esiste); // an empty listing is still a file
    QTEST(righe, "righe");
}

void TestElencoCartella::ogniElencoUnaSolaAttesaDelServer_data() {
    QTest::addColumn<bool>("conFile");
    QTest::addColumn<int>("elenchi");
    QTest::addColumn<bool>("connessioneNuova");
    QTest::newRow("un elenco di cartelle") << false << 1 << false;
    QTest::newRow("un elenco con i file") << true << 1 << false;
    QTest::newRow("due elenchi di fila, come un clic su una data") << false << 2 << false;
    QTest::newRow("tre elenchi di fila, come un clic su una modalità") << true << 3 << false;
    // Opening the shell waits twice (the channel, its command); the probe of ls's time format
    // goes with the first listing.
    QTest::newRow("il primo elenco di una connessione nuova") << false << 1 << true;
}

// A far server costs a round trip for each wait: a listing's commands, its file and the
// removals of the one before go in one exchange, and its own removals wait for nobody.
void TestElencoCartella::ogniElencoUnaSolaAttesaDelServer() {
    QFETCH(bool, conFile);
    QFETCH(int, elenchi);
    QFETCH(bool, connessioneNuova);
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    if (!connessioneNuova) {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    }
    const quint64 prima = remoto.AtteseShell(server_.Host());
    for (int i = 0; i < elenchi; ++i) {
        const QString locale = locale_.filePath(QStringLiteral("attese.%1").arg(i));
        ElencaCartellaServer(remoto, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                             QStringLiteral("/tmp/3601.%1").arg(i), locale, conFile);
        const auto righe = LeggiFileElenco(locale);
        QFile::remove(locale);
        QVERIFY(righe.has_value());
        QVERIFY(righe->contains(QStringLiteral("240116/")));
    }
    QCOMPARE(remoto.AtteseShell(server_.Host()) - prima,
             static_cast<quint64>(elenchi + (connessioneNuova ? 2 : 0)));
    // The removals that waited for nobody ran before the next command.
    remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    QCOMPARE(server_.FileInTmp(), QStringList());
}

void TestElencoCartella::fineRigaCrLf() {
    const QString locale = locale_.filePath(QStringLiteral("grezzo"));
    ElencaCartellaServer(*remoto_, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                         QStringLiteral("/tmp/1.1"), locale, false);
    QFile file(locale);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("240116/\r\n240115/\r\n231231/\r\n"));
}

void TestElencoCartella::nomiSpeciali() {
    const QString base = server_.Fixture() + QStringLiteral("/speciali/");
    const QStringList nomi = {QStringLiteral("con spazio"),
                              QStringLiteral("l'apice"),
                              QStringLiteral("\"virgolette\""),
                              QStringLiteral("$(touch x)"),
                              QStringLiteral("a;b|c&d"),
                              QStringLiteral("`id`"),
                              QString::fromUtf8("perché è così"),
                              QStringLiteral("-rf"),
                              QStringLiteral("*")};
    for (const QString& nome : nomi) {
        Crea(base + QStringLiteral("cartella con spazio/") + nome);
    }
    QStringList righe = Elenca(QStringLiteral("/usr/orvena/speciali/cartella con spazio/"), true);
    righe.sort();
    QStringList attese = nomi;
    attese.sort();
    QCOMPARE(righe, attese);
    QCOMPARE(QDir(base + QStringLiteral("cartella con spazio")).count(), nomi.size() + 2);
}

void TestElencoCartella::percorsoNonEseguito_data() {
    QTest::addColumn<QString>("percorso");
    QTest::newRow("sostituzione di comando") << "$(touch /tmp/x)";
    QTest::newRow("punto e virgola") << ";touch /tmp/x";
    QTest::newRow("apice e punto e virgola") << "/usr/orvena/tmp/'; touch /tmp/x; '";
    QTest::newRow("backquote") << "`touch /tmp/x`";
    QTest::newRow("pipe") << "| touch /tmp/x";
    QTest::newRow("e commerciale") << "& touch /tmp/x";
    QTest::newRow("a capo") << "/usr/orvena/tmp/\ntouch /tmp/x";
    QTest::newRow("opzione") << "--help";
    QTest::newRow("opzione che scrive") << "-R /";
    QTest::newRow("jolly") << "/usr/orvena/*";
    QTest::newRow("tilde") << "~";
}

void TestElencoCartella::percorsoNonEseguito() {
    // A typed path is a path: it runs nothing, is no option, expands to nothing.
    QFETCH(QString, percorso);
    bool esiste = false;
    const QStringList righe = Elenca(percorso, true, &esiste);
    QVERIFY(esiste);
    QCOMPARE(righe, QStringList());
    QVERIFY(!QFile::exists(server_.TmpServer() + QStringLiteral("/x")));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/x")));
}

void TestElencoCartella::elenchiContemporaneiRestanoSeparati() {
    // Two programs with the same temporary name list different folders at the same time.
    QTemporaryDir altraSsh;
    server_.PreparaCartellaSsh(altraSsh);
    RemoteHostSsh altro(server_.Opzioni(altraSsh.path()), nullptr);
    QTemporaryDir cartellaA, cartellaB;
    QStringList erroriA, erroriB;
    const auto lavora = [&](RemoteHost& remoto, const QString& cartella, const QString& locale,
                            const QStringList& attese, QStringList& errori) {
        for (int i = 0; i < 15; ++i) {
            ElencaCartellaServer(remoto, server_.Host(), cartella, QStringLiteral("/tmp/3600.1"),
                                 locale, false);
            const QStringList righe =
                LeggiFileElenco(locale).value_or(QStringList{QStringLiteral("?")});
            QFile::remove(locale);
            if (righe != attese) {
                errori << righe.join(QLatin1Char(','));
            }
        }
    };
    std::thread primo([&] {
        lavora(*remoto_, QStringLiteral("/usr/orvena/DOCBON/750/"),
               cartellaA.filePath(QStringLiteral("e")), {"240116/", "240115/", "231231/"}, erroriA);
    });
    lavora(altro, QStringLiteral("/usr/orvena/DOCBON/750/240116/"),
           cartellaB.filePath(QStringLiteral("e")), {"101500/", "093000/"}, erroriB);
    primo.join();
    altro.RunCommand(server_.Host(), QStringLiteral("true"));
    QCOMPARE(erroriA, QStringList());
    QCOMPARE(erroriB, QStringList());
    remoto_->RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    QCOMPARE(server_.FileInTmp(), QStringList());
}

void TestElencoCartella::elencoSenzaConversioneEUnFallimento() {
    // A /tmp where the listing file cannot be written: no local file, and the action is told
    // why.
    EsitoAzione::Apri();
    const QString locale = locale_.filePath(QStringLiteral("fallito"));
    ElencaCartellaServer(*remoto_, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                         QStringLiteral("/non/esiste/3600.1"), locale, false);
    const auto messaggio = EsitoAzione::Chiudi();
    QVERIFY(!QFile::exists(locale));
    QVERIFY(messaggio.has_value());
    QVERIFY2(messaggio->contains(
                 QStringLiteral("non ha potuto scrivere l'elenco di /usr/orvena/DOCBON/750/ nella "
                                "sua cartella temporanea /non/esiste")),
             qPrintable(*messaggio));
    QVERIFY(messaggio->contains(server_.Host()));
}

void TestElencoCartella::nomeLatin1SiRiprende() {
    // An older server writes names in Latin-1: the listing shows them and the very file comes
    // back when the name goes into a path.
    const QByteArray cartella = QFile::encodeName(server_.Fixture()) + "/latin1/";
    QDir().mkpath(QFile::decodeName(cartella));
    // Raw byte names: Qt would turn the invalid UTF-8 into U+FFFD.
    std::ofstream(std::string(cartella.constData()) + "caff\xe8.txt") << "latin1";
    std::ofstream(std::string(cartella.constData()) + "perch\xc3\xa9.txt") << "utf8";
    QStringList righe = Elenca(QStringLiteral("/usr/orvena/latin1/"), true);
    righe.sort();
    QCOMPARE(righe, (QStringList{QString::fromUtf8("caffè.txt"), QString::fromUtf8("perché.txt")}));
    for (const QString& nome : righe) {
        QString uscita;
        const QString locale = locale_.filePath(QStringLiteral("copia"));
        remoto_->FetchFile(server_.Host(), QStringLiteral("/usr/orvena/latin1/") + nome, locale,
                           uscita);
        QFile file(locale);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), nome.startsWith(QLatin1String("caff")) ? QByteArray("latin1")
                                                                        : QByteArray("utf8"));
    }
}

void TestElencoCartella::nomiCheSiLegonoUgualiNonSiMostrano() {
    // The same name once in Latin-1, once in UTF-8: neither can be copied for sure.
    const QByteArray cartella = QFile::encodeName(server_.Fixture()) + "/doppi/";
    QDir().mkpath(QFile::decodeName(cartella));
    std::ofstream(std::string(cartella.constData()) + "caff\xe8.txt") << "latin1";
    std::ofstream(std::string(cartella.constData()) + "caff\xc3\xa8.txt") << "utf8";
    std::ofstream(std::string(cartella.constData()) + "altro.txt") << "altro";
    QStringList doppioni;
    const QStringList voci =
        VociDellaCartella(Elenca(QStringLiteral("/usr/orvena/doppi/"), true), &doppioni);
    QCOMPARE(voci, QStringList{QStringLiteral("altro.txt")});
    QCOMPARE(doppioni, QStringList{QStringLiteral("caff\u00e8.txt")});
}

void TestElencoCartella::elencoTroppoGrandeFallisce() {
    // A listing larger than any of ours is not read whole: no local file, and a message.
    const QString cartella = server_.Fixture() + QStringLiteral("/affollata/");
    for (int i = 0; i < 300; ++i) {
        Crea(cartella + QStringLiteral("documento-%1.txt").arg(i));
    }
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.byteMassimiElenco = 1000;
    RemoteHostSsh remoto(opzioni, nullptr);
    const QString locale = locale_.filePath(QStringLiteral("grande.2"));
    EsitoAzione::Apri();
    ElencaCartellaServer(remoto, server_.Host(), QStringLiteral("/usr/orvena/affollata/"),
                         QStringLiteral("/tmp/3600.2"), locale, true);
    const auto messaggio = EsitoAzione::Chiudi();
    QVERIFY(!QFile::exists(locale));
    QVERIFY(messaggio.has_value());
    QVERIFY2(messaggio->contains(QStringLiteral("più grande di 1000 byte")),
             qPrintable(*messaggio));
    remoto.RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    QCOMPARE(server_.FileInTmp(), QStringList());
}

void TestElencoCartella::altroUtenteNonFalsificaGliElenchi() {
    // Another user of the server watches /tmp and plants links and FIFOs under every name it
    // can see and every name derived from it (tests/supporto/osservatore_tmp.py): the listings
    // stay right, no server file outside the program's private folder changes, nothing hangs.
    const QString bersaglio = server_.Fixture() + QStringLiteral("/bersaglio");
    Crea(bersaglio, "non toccare\n");
    const QString basta = server_.TmpServer() + QStringLiteral("/basta-osservatore");
    QFile::remove(basta);
    RichiesteRegistrate richieste;
    richieste.risposte << server_.Password();
    RemoteHostSsh altro(server_.OpzioniClient(), &richieste);
    const QString hostAltro =
        server_.UtentePassword() + QStringLiteral("@127.0.0.1:") + server_.Porta();
    QFile::copy(QStringLiteral(TRAVASATORE_TEST_SORGENTI "/supporto/osservatore_tmp.py"),
                server_.Fixture() + QStringLiteral("/osservatore_tmp.py"));
    altro.RunCommand(hostAltro, QStringLiteral("python3 /usr/orvena/osservatore_tmp.py "
                                               "/usr/orvena/bersaglio >/dev/null 2>&1 &"));
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(server_.TmpServer() + QStringLiteral("/osservatore-pronto")), 10000);
    QElapsedTimer tempo;
    tempo.start();
    QStringList errori;
    for (int i = 0; i < 15; ++i) {
        const QString locale = locale_.filePath(QStringLiteral("osservato"));
        ElencaCartellaServer(*remoto_, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                             QStringLiteral("/tmp/3600.1"), locale, false);
        const QStringList righe = LeggiFileElenco(locale).value_or(QStringList{"<nessun file>"});
        if (righe != QStringList{"240116/", "240115/", "231231/"}) {
            errori << righe.join(QLatin1Char(','));
        }
        QFile::remove(locale);
        ElencaCartellaServer(*remoto_, server_.Host(),
                             QStringLiteral("/usr/orvena/DOCBON/750/240116/101500/"),
                             QStringLiteral("/tmp/3600.2"), locale, true);
        if (LeggiFileElenco(locale).value_or(QStringList()).size() != 4) {
            errori << QStringLiteral("documenti");
        }
        QFile::remove(locale);
    }
    Crea(basta);
    remoto_->RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(server_.TmpServer() + QStringLiteral("/osservatore-finito")), 20000);
    qInfo("30 elenchi sotto osservazione in %lld ms", tempo.elapsed());
    QCOMPARE(errori.join(QLatin1Char('|')), QString());
    QVERIFY(tempo.elapsed() < 60000);
    QCOMPARE(Leggi(bersaglio), QByteArray("non toccare\n"));
    // Of ours, nothing is left once the connection ends; the other user's plantings go with the
    // test.
    remoto_->ChiudiTutto();
    QTest::qWait(200);
    QDirIterator giro(server_.TmpServer(),
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (giro.hasNext()) {
        const QFileInfo voce(giro.next());
        QVERIFY2(voce.isSymLink() || voce.ownerId() != 0 ||
                     voce.fileName().startsWith(QStringLiteral("basta-")),
                 qPrintable(voce.fileName()));
        if (voce.isDir() && !voce.isSymLink()) {
            QDir(voce.filePath()).removeRecursively();
        } else {
            QFile::remove(voce.filePath());
        }
    }
}

void TestElencoCartella::cartellaPrivataFinoAllaFineDelCollegamento() {
    // One private folder for the connection's listings: made by the first, owner-only, empty
    // between listings, and taken away when the connection ends.
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    const QString privata = remoto.CartellaPrivata(server_.Host());
    QVERIFY2(privata.startsWith(QStringLiteral("/tmp/.travasatore-")), qPrintable(privata));
    QCOMPARE(remoto.CartellaPrivata(server_.Host()), privata);
    const QString locale = locale_.filePath(QStringLiteral("privata"));
    for (int i = 0; i < 3; ++i) {
        ElencaCartellaServer(remoto, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                             QStringLiteral("/tmp/3600.1"), locale, false);
        QCOMPARE(LeggiFileElenco(locale).value_or(QStringList()),
                 (QStringList{"240116/", "240115/", "231231/"}));
        QFile::remove(locale);
    }
    remoto.RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    const QString suServer = server_.TmpServer() + privata.mid(4);
    QVERIFY(QFileInfo(suServer).isDir());
    QCOMPARE(PermessiFile(suServer), 0700);
    QCOMPARE(server_.FileInTmp(), QStringList());
    remoto.ChiudiTutto();
    QVERIFY(!QFileInfo::exists(suServer));
}

void TestElencoCartella::cartellaPrivataNonNostraSiCambia_data() {
    QTest::addColumn<QString>("tipo");
    // Under the private folder's name before the first listing (a name in /tmp is seen by
    // every user, and a folder cleared away by the system can be made again by anyone).
    QTest::newRow("cartella di un altro utente") << "altrui";
    QTest::newRow("collegamento a una cartella") << "collegamento";
    QTest::newRow("file") << "file";
}

void TestElencoCartella::cartellaPrivataNonNostraSiCambia() {
    // Someone else holds the private folder's name: the listing takes another name nobody can
    // guess and works, and so do the run's later listings; what was planted is not used.
    QFETCH(QString, tipo);
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    const QString privata = remoto.CartellaPrivata(server_.Host());
    const QString suServer = server_.TmpServer() + privata.mid(4);
    const QString bersaglio = server_.TmpServer() + QStringLiteral("/bersaglio-elenchi");
    QDir().mkpath(bersaglio);
    if (tipo == QLatin1String("altrui")) {
        QVERIFY(PiantaCartellaAltrui(suServer));
    } else if (tipo == QLatin1String("collegamento")) {
        QVERIFY(QFile::link(QStringLiteral("/tmp/bersaglio-elenchi"), suServer));
    } else {
        Scrivi(suServer, "non una cartella");
    }
    const QString locale = locale_.filePath(QStringLiteral("cambiata"));
    for (int i = 0; i < 3; ++i) {
        EsitoAzione::Apri();
        ElencaCartellaServer(remoto, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                             QStringLiteral("/tmp/3600.1"), locale, false);
        const auto messaggio = EsitoAzione::Chiudi();
        QVERIFY2(!messaggio, qPrintable(messaggio.value_or(QString())));
        QCOMPARE(LeggiFileElenco(locale).value_or(QStringList()),
                 (QStringList{"240116/", "240115/", "231231/"}));
        QFile::remove(locale);
    }
    const QString nuova = remoto.CartellaPrivata(server_.Host());
    QVERIFY2(nuova != privata && nuova.startsWith(QStringLiteral("/tmp/.travasatore-")),
             qPrintable(nuova));
    remoto.RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    QCOMPARE(PermessiFile(server_.TmpServer() + nuova.mid(4)), 0700);
    QCOMPARE(QDir(server_.TmpServer() + nuova.mid(4))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // Nothing of the listing went where the name pointed.
    QCOMPARE(QDir(bersaglio).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    if (tipo == QLatin1String("altrui")) {
        QCOMPARE(QDir(suServer).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
    // Ending the connection takes our folder and leaves someone else's thing where it is.
    remoto.ChiudiTutto();
    QTRY_VERIFY(!QFileInfo::exists(server_.TmpServer() + nuova.mid(4)));
    QVERIFY(QFileInfo(suServer).exists() || QFileInfo(suServer).isSymLink());
    QDir(suServer).removeRecursively();
    QFile::remove(suServer);
    QDir(bersaglio).removeRecursively();
}

void TestElencoCartella::cartellaPrivataSempreOccupata() {
    // Another user takes every name as soon as the program has it: after a few names the
    // listing gives up, and says why.
    RemoteHostSsh reale(server_.OpzioniClient(), nullptr);
    QStringList piantate;
    const auto occupa = [&](const QString& nome) {
        const QString suServer = server_.TmpServer() + nome.mid(4);
        QVERIFY(PiantaCartellaAltrui(suServer));
        piantate << suServer;
    };
    RemoteHostCheOccupa remoto(reale, occupa);
    occupa(reale.CartellaPrivata(server_.Host()));
    EsitoAzione::Apri();
    const QString locale = locale_.filePath(QStringLiteral("occupata"));
    ElencaCartellaServer(remoto, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                         QStringLiteral("/tmp/3600.1"), locale, false);
    const auto messaggio = EsitoAzione::Chiudi();
    QVERIFY(!QFile::exists(locale));
    QVERIFY(messaggio.has_value());
    QVERIFY2(messaggio->contains(
                 QStringLiteral("la cartella temporanea sul server è occupata da un altro utente")),
             qPrintable(*messaggio));
    QVERIFY2(messaggio->contains(server_.Host()), qPrintable(*messaggio));
    QVERIFY2(!messaggio->contains(QStringLiteral("unix2dos")), qPrintable(*messaggio));
    QCOMPARE(remoto.nomi.size(), 2); // three names in all, each a new one
    QCOMPARE(QSet<QString>(piantate.begin(), piantate.end()).size(), 3);
    for (const QString& suServer : piantate) {
        QCOMPARE(QDir(suServer).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
    reale.ChiudiTutto();
    for (const QString& suServer : piantate) {
        QVERIFY(QFileInfo(suServer).isDir());
        QDir(suServer).removeRecursively();
    }
}

void TestElencoCartella::tmpDelServerPiena_data() {
    QTest::addColumn<QString>("cartella");
    QTest::addColumn<bool>("conFile");
    QTest::addColumn<int>("byteLiberi"); // left free in the server's /tmp
    QTest::addColumn<bool>("fallisce");
    QTest::newRow("ogni voce, nessuno spazio") << "/usr/orvena/DOCBON/750/" << true << 0 << true;
    QTest::newRow("solo cartelle, nessuno spazio")
        << "/usr/orvena/DOCBON/750/" << false << 0 << true;
    QTest::newRow("spazio per l'elenco, non per la conversione")
        << "/usr/orvena/DOCBON/750/" << true << 4096 << true;
    // A folder that is not there still lists as empty, without a word.
    QTest::newRow("cartella mancante") << "/usr/orvena/non/esiste/" << true << 0 << false;
}

void TestElencoCartella::tmpDelServerPiena() {
    // Any user of the server can fill its /tmp: a listing that could not be written there is
    // no empty folder. The user "tmppiena" sees the same server with a small /tmp of its own
    // (scripts/server-test.sh).
    QFETCH(QString, cartella);
    QFETCH(bool, conFile);
    QFETCH(int, byteLiberi);
    QFETCH(bool, fallisce);
    const QString tmp = server_.TmpPiccola();
    QVERIFY2(QFileInfo(tmp).isDir(), qPrintable(tmp));
    const QString riempimento = tmp + QStringLiteral("/riempimento");
    QVERIFY(server_.RiempiTmpPiccola(byteLiberi));
    const auto pulisci = qScopeGuard([&] { QFile::remove(riempimento); });
    RichiesteRegistrate richieste;
    richieste.risposte << server_.Password();
    RemoteHostSsh remoto(server_.OpzioniClient(), &richieste);
    const QString host = server_.HostTmpPiccola();
    const QString locale = locale_.filePath(QStringLiteral("pieno"));
    EsitoAzione::Apri();
    ElencaCartellaServer(remoto, host, cartella, QStringLiteral("/tmp/3600.1"), locale, conFile);
    const auto messaggio = EsitoAzione::Chiudi();
    if (fallisce) {
        QVERIFY(!QFile::exists(locale));
        QVERIFY(messaggio.has_value());
        QCOMPARE(*messaggio,
                 QStringLiteral("Il server %1 non ha potuto scrivere l'elenco di %2 nella sua "
                                "cartella temporanea /tmp: il disco del server è pieno o non "
                                "scrivibile.")
                     .arg(host, cartella));
    } else {
        QVERIFY2(!messaggio, qPrintable(messaggio.value_or(QString())));
        QCOMPARE(LeggiFileElenco(locale), std::optional<QStringList>(QStringList()));
    }
    QFile::remove(locale);
    // Nothing of the listing stays in the server's /tmp, only the private folder.
    remoto.RunCommand(host, QStringLiteral("true")); // the removals have run
    const QString privata = remoto.CartellaPrivata(host);
    QCOMPARE(server_.FileInTmp(tmp), QStringList{QStringLiteral("riempimento")});
    // With room again, the same connection lists.
    QFile::remove(riempimento);
    ElencaCartellaServer(remoto, host, QStringLiteral("/usr/orvena/DOCBON/750/"),
                         QStringLiteral("/tmp/3600.1"), locale, false);
    QCOMPARE(LeggiFileElenco(locale).value_or(QStringList()),
             (QStringList{"240116/", "240115/", "231231/"}));
    QFile::remove(locale);
    remoto.ChiudiTutto();
    QTRY_VERIFY(!QFileInfo::exists(tmp + privata.mid(4)));
}

QTEST_GUILESS_MAIN(TestElencoCartella)
#include "test_elenco_cartella.moc"
