// The remote host against the real OpenSSH server: commands, byte-exact fetches that never
// leave a partial file, host keys, logins, time-outs and reconnection.
#include "server/EsitoAzione.h"
#include "server/FileParziale.h"
#include "server/RemoteHostSsh.h"
#include "supporto/ServerTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

namespace {

QStringList Temporanei(const QString& cartella) {
    QStringList trovati;
    for (const QString& nome : QDir(cartella).entryList(QDir::Files | QDir::Hidden)) {
        if (FileParziale::EUnTemporaneo(nome)) {
            trovati << nome;
        }
    }
    return trovati;
}

QByteArray DatiCasuali(qint64 quanti) {
    QByteArray dati(quanti, Qt::Uninitialized);
    QRandomGenerator generatore(42);
    for (qint64 i = 0; i < quanti; ++i) {
        dati[i] = static_cast<char>(generatore.bounded(256));
    }
    // Line ends and NULs must survive untouched.
    if (quanti >= 8) {
        dati.replace(0, 8, QByteArray("\r\n\0\n\r\0x\n", 8));
    }
    return dati;
}

} // namespace

class TestRemoteHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void comandoFinitoAlRitorno();
    void copiaByteIdentica_data();
    void copiaByteIdentica();
    void copiaFallitaLasciaIntattoIlFileDiPrima_data();
    void copiaFallitaLasciaIntattoIlFileDiPrima();
    void interruzioneDallAvanzamento_data();
    void interruzioneDallAvanzamento();
    void avanziDiUnCrollo();
    void chiaveSconosciutaAccettata();
    void chiaveSconosciutaRifiutata();
    void chiaveCambiata();
    void accessoRifiutato();
    void accessoConPassword_data();
    void accessoConPassword();
    void portaChiusaFallisceSubito();
    void serverMutoFallisceEntroIlTempo();
    void collegamentoCadutoSiRiapre();
    void nellAzioneUnServerIrraggiungibileNonSiRiprova();

private:
    ServerTest server_;
    QTemporaryDir cartellaSsh_;
    QTemporaryDir locale_;
};

void TestRemoteHost::initTestCase() {
    QVERIFY2(server_.Valido(), "manca il server di test (TRAVASATORE_SERVER_TEST)");
    server_.PreparaCartellaSsh(cartellaSsh_);
}

void TestRemoteHost::comandoFinitoAlRitorno() {
    RemoteHostSsh remoto(server_.Opzioni(cartellaSsh_.path()), nullptr);
    const QString segno = server_.Fixture() + QStringLiteral("/comando-finito");
    QFile::remove(segno);
    // The command sleeps past one keep-alive beat: the call returns only once it has finished.
    remoto.RunCommand(server_.Host(),
                      QStringLiteral("sleep 6; echo fatto > /usr/orvena/comando-finito"));
    QCOMPARE(Leggi(segno), QByteArray("fatto\n"));
    // The same connection serves the next calls, output and errors go nowhere.
    remoto.RunCommand(server_.Host(), QStringLiteral("ls /non/esiste; echo ciao; exit 3"));
    remoto.RunCommand(server_.Host(), QStringLiteral("rm -f /usr/orvena/comando-finito"));
    QVERIFY(!QFile::exists(segno));
}

void TestRemoteHost::copiaByteIdentica_data() {
    QTest::addColumn<qint64>("dimensione");
    QTest::addColumn<bool>("comeServerLontano");
    // A far server sends files up to 1 MiB through the shell, a near one over SFTP.
    for (const bool lontano : {false, true}) {
        const char* dove = lontano ? "lontano" : "vicino";
        QTest::addRow("vuoto, %s", dove) << qint64(0) << lontano;
        QTest::addRow("piccolo, %s", dove) << qint64(100) << lontano;
        QTest::addRow("esattamente una richiesta, %s", dove) << qint64(64 * 1024) << lontano;
        QTest::addRow("al limite della shell, %s", dove) << qint64(1024 * 1024) << lontano;
        QTest::addRow("un byte oltre il limite, %s", dove) << qint64(1024 * 1024 + 1) << lontano;
    }
    QTest::newRow("non multiplo") << qint64(3 * 1024 * 1024 + 17) << false;
    QTest::newRow("oltre le richieste in volo") << qint64(9 * 1024 * 1024 + 1) << false;
}

void TestRemoteHost::copiaByteIdentica() {
    QFETCH(qint64, dimensione);
    QFETCH(bool, comeServerLontano);
    const QByteArray dati = DatiCasuali(dimensione);
    Scrivi(server_.Fixture() + QStringLiteral("/binari/dati.bin"), dati);
    OpzioniSsh opzioni = server_.Opzioni(cartellaSsh_.path());
    opzioni.microsecondiServerVicino = comeServerLontano ? 0 : 1000000;
    RemoteHostSsh remoto(opzioni, nullptr);
    const QString destinazione = locale_.filePath(QStringLiteral("dati.bin"));
    QString uscita = QStringLiteral("x");
    qint64 ultimo = -1;
    remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/binari/dati.bin"), destinazione,
                     uscita, [&](qint64 fatti, qint64 totale) {
                         ultimo = fatti;
                         // Wherever the total is known it is the file's size: through the
                         // shell only at the end.
                         return totale < 0 || totale == dimensione;
                     });
    QCOMPARE(QFileInfo(destinazione).size(), dimensione);
    QCOMPARE(QCryptographicHash::hash(Leggi(destinazione), QCryptographicHash::Sha256),
             QCryptographicHash::hash(dati, QCryptographicHash::Sha256));
    QCOMPARE(ultimo, dimensione);
    QVERIFY(uscita.isEmpty());
    QVERIFY(Temporanei(locale_.path()).isEmpty());
}

void TestRemoteHost::copiaFallitaLasciaIntattoIlFileDiPrima_data() {
    QTest::addColumn<QString>("percorsoServer");
    QTest::addColumn<QString>("causa");
    QTest::addColumn<bool>("comeServerLontano");
    for (const bool lontano : {false, true}) {
        const char* dove = lontano ? "lontano" : "vicino";
        QTest::addRow("file mancante, %s", dove) << "/usr/orvena/non/esiste"
                                                 << "il file non esiste" << lontano;
        QTest::addRow("cartella, %s", dove) << "/usr/orvena/DOCBON/750/"
                                            << "è una cartella" << lontano;
        QTest::addRow("illeggibile, %s", dove) << "/proc/1/mem"
                                               << "" << lontano;
    }
}

void TestRemoteHost::copiaFallitaLasciaIntattoIlFileDiPrima() {
    QFETCH(QString, percorsoServer);
    QFETCH(QString, causa);
    QFETCH(bool, comeServerLontano);
    const QString destinazione = locale_.filePath(QStringLiteral("documento"));
    Scrivi(destinazione, "il documento di ieri");
    OpzioniSsh opzioni = server_.Opzioni(cartellaSsh_.path());
    opzioni.microsecondiServerVicino = comeServerLontano ? 0 : 1000000;
    RemoteHostSsh remoto(opzioni, nullptr);
    QString uscita;
    try {
        remoto.FetchFile(server_.Host(), percorsoServer, destinazione, uscita);
        QFAIL("la copia doveva fallire");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(percorsoServer), qPrintable(errore.Messaggio()));
        QVERIFY2(errore.Messaggio().contains(server_.Host()), qPrintable(errore.Messaggio()));
        QVERIFY2(errore.Messaggio().contains(causa), qPrintable(errore.Messaggio()));
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Operazione);
    }
    QCOMPARE(Leggi(destinazione), QByteArray("il documento di ieri"));
    QVERIFY(Temporanei(locale_.path()).isEmpty());
    // A failed copy does not spoil the connection.
    remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/tmp/docrib"), destinazione,
                     uscita);
    QCOMPARE(Leggi(destinazione), QByteArray("tracciato riba attive\r\n"));
}

void TestRemoteHost::interruzioneDallAvanzamento_data() {
    QTest::addColumn<qint64>("dimensione");
    QTest::addColumn<bool>("comeServerLontano");
    QTest::addColumn<qint64>("fermaDopo");
    // Over SFTP with reads in flight; through the shell, whose output still holds the rest.
    QTest::newRow("vicino") << qint64(8 * 1024 * 1024) << false << qint64(1024 * 1024);
    QTest::newRow("lontano") << qint64(900 * 1024) << true << qint64(64 * 1024);
}

void TestRemoteHost::interruzioneDallAvanzamento() {
    QFETCH(qint64, dimensione);
    QFETCH(bool, comeServerLontano);
    QFETCH(qint64, fermaDopo);
    Scrivi(server_.Fixture() + QStringLiteral("/binari/grande.bin"), DatiCasuali(dimensione));
    const QString destinazione = locale_.filePath(QStringLiteral("grande.bin"));
    Scrivi(destinazione, "versione precedente");
    OpzioniSsh opzioni = server_.Opzioni(cartellaSsh_.path());
    opzioni.microsecondiServerVicino = comeServerLontano ? 0 : 1000000;
    RemoteHostSsh remoto(opzioni, nullptr);
    QString uscita;
    try {
        remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/binari/grande.bin"),
                         destinazione, uscita,
                         [fermaDopo](qint64 fatti, qint64) { return fatti < fermaDopo; });
        QFAIL("la copia doveva fermarsi");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QCOMPARE(Leggi(destinazione), QByteArray("versione precedente"));
    QVERIFY(Temporanei(locale_.path()).isEmpty());
    // The stopped copy left requests pending, or the file's rest in the shell: the next one
    // still works.
    remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/binari/grande.bin"), destinazione,
                     uscita);
    QCOMPARE(QFileInfo(destinazione).size(), dimensione);
}

void TestRemoteHost::avanziDiUnCrollo() {
    // A temporary left by a crash is removed at the next copy into the folder; a fresh one,
    // possibly another program's copy in progress, stays.
    QTemporaryDir cartella;
    const QString vecchio = cartella.filePath(QStringLiteral(".~travasatore-vecchio.part"));
    const QString fresco = cartella.filePath(QStringLiteral(".~travasatore-fresco.part"));
    Scrivi(vecchio, "avanzo");
    Scrivi(fresco, "in corso");
    QFile file(vecchio);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    file.close();
    RemoteHostSsh remoto(server_.Opzioni(cartellaSsh_.path()), nullptr);
    QString uscita;
    remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/tmp/docrib"),
                     cartella.filePath(QStringLiteral("docrib")), uscita);
    QVERIFY(!QFile::exists(vecchio));
    QVERIFY(QFile::exists(fresco));
    QVERIFY(QFile::exists(cartella.filePath(QStringLiteral("docrib"))));
}

void TestRemoteHost::chiaveSconosciutaAccettata() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    // The prompt showed the key's SHA256 fingerprint, the same that OpenSSH shows.
    const QByteArray attesa = EseguiLocale(QStringLiteral("ssh-keygen"),
                                           {QStringLiteral("-lf"), server_.ChiaveHostPubblica()});
    QCOMPARE(richieste.impronte.size(), 1);
    QVERIFY2(attesa.contains(richieste.impronte.first().toLatin1()), attesa.constData());
    const QByteArray known = Leggi(cartella.filePath(QStringLiteral("known_hosts")));
    QVERIFY(known.contains("[127.0.0.1]:" + server_.Porta().toLatin1()));

    // Accepted once, known from then on: a new process does not ask again.
    RemoteHostSsh altro(server_.Opzioni(cartella.path()), &richieste);
    altro.RunCommand(server_.Host(), QStringLiteral("true"));
    QCOMPARE(richieste.impronte.size(), 1);
}

void TestRemoteHost::chiaveSconosciutaRifiutata() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    RichiesteRegistrate richieste;
    richieste.accetta = false;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    const QString segno = server_.Fixture() + QStringLiteral("/non-deve-esistere");
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("touch /usr/orvena/non-deve-esistere"));
        QFAIL("il collegamento doveva essere annullato");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QVERIFY(!QFile::exists(segno));
    QVERIFY(!QFile::exists(cartella.filePath(QStringLiteral("known_hosts"))));
    QVERIFY(richieste.domande.isEmpty()); // no login was even tried
}

void TestRemoteHost::chiaveCambiata() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    // known_hosts holds another key of the same type for this server.
    server_.RegistraChiaveDiversa(cartella);
    const QByteArray riga = Leggi(cartella.filePath(QStringLiteral("known_hosts")));
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("touch /usr/orvena/non-deve-esistere"));
        QFAIL("una chiave cambiata non deve collegare");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("cambiata")),
                 qPrintable(errore.Messaggio()));
        QVERIFY(errore.Messaggio().contains(server_.Host()));
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Connessione);
    }
    QVERIFY(richieste.impronte.isEmpty());
    QVERIFY(!QFile::exists(server_.Fixture() + QStringLiteral("/non-deve-esistere")));
    QCOMPARE(Leggi(cartella.filePath(QStringLiteral("known_hosts"))), riga);
}

void TestRemoteHost::accessoRifiutato() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, false, true);
    // A key that the server does not know.
    EseguiLocale(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                  QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                  cartella.filePath(QStringLiteral("id_ed25519"))});
    QFile::remove(cartella.filePath(QStringLiteral("id_ed25519.pub")));
    RichiesteRegistrate richieste; // the password prompt is cancelled
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
        QFAIL("l'accesso doveva essere rifiutato");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QCOMPARE(richieste.domande.size(), 1);
    // No .pub was written beside the key.
    QVERIFY(!QFile::exists(cartella.filePath(QStringLiteral("id_ed25519.pub"))));
}

void TestRemoteHost::accessoConPassword_data() {
    QTest::addColumn<QStringList>("risposte");
    QTest::addColumn<bool>("riesce");
    QTest::newRow("password giusta") << QStringList{server_.Password()} << true;
    QTest::newRow("password sbagliata") << QStringList{QStringLiteral("sbagliata")} << false;
}

void TestRemoteHost::accessoConPassword() {
    QFETCH(QStringList, risposte);
    QFETCH(bool, riesce);
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, false, true);
    RichiesteRegistrate richieste;
    richieste.risposte = risposte;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    const QString host = server_.UtentePassword() + QStringLiteral("@127.0.0.1:") + server_.Porta();
    try {
        remoto.RunCommand(host, QStringLiteral("touch /tmp/accesso-con-password"));
        QVERIFY(riesce);
        QVERIFY(QFile::exists(server_.TmpServer() + QStringLiteral("/accesso-con-password")));
        QFile::remove(server_.TmpServer() + QStringLiteral("/accesso-con-password"));
    } catch (const ErroreServer& errore) {
        QVERIFY2(!riesce, qPrintable(errore.Messaggio()));
        // A wrong password is asked again until the user gives up: here the second prompt is
        // cancelled.
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QVERIFY(richieste.domande.first().contains(server_.UtentePassword()));
    QVERIFY(!richieste.domande.first().contains(server_.Password()));
}

void TestRemoteHost::portaChiusaFallisceSubito() {
    QTcpServer occupata;
    QVERIFY(occupata.listen(QHostAddress::LocalHost));
    const quint16 porta = occupata.serverPort();
    occupata.close(); // now nobody listens there
    RemoteHostSsh remoto(server_.Opzioni(cartellaSsh_.path()), nullptr);
    QElapsedTimer tempo;
    tempo.start();
    try {
        remoto.RunCommand(QStringLiteral("127.0.0.1:%1").arg(porta), QStringLiteral("true"));
        QFAIL("nessun server su quella porta");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("rifiutata")),
                 qPrintable(errore.Messaggio()));
        QVERIFY(errore.Messaggio().contains(QStringLiteral("127.0.0.1:%1").arg(porta)));
    }
    QVERIFY(tempo.elapsed() < 3000);
}

void TestRemoteHost::serverMutoFallisceEntroIlTempo() {
    // A server that accepts the connection and never says a word.
    QTcpServer muto;
    QVERIFY(muto.listen(QHostAddress::LocalHost));
    RemoteHostSsh remoto(server_.Opzioni(cartellaSsh_.path()), nullptr);
    QElapsedTimer tempo;
    tempo.start();
    QVERIFY_THROWS_EXCEPTION(
        ErroreServer, remoto.RunCommand(QStringLiteral("127.0.0.1:%1").arg(muto.serverPort()),
                                        QStringLiteral("true")));
    // The limit is 3 s in these tests' options.
    QVERIFY2(tempo.elapsed() < 6000, qPrintable(QString::number(tempo.elapsed())));
}

void TestRemoteHost::collegamentoCadutoSiRiapre() {
    RemoteHostSsh remoto(server_.Opzioni(cartellaSsh_.path()), nullptr);
    remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    // The server ends our session behind our back.
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("kill -9 $PPID"));
    } catch (const ErroreServer&) {
        // the session died under the command: either way the next call must work
    }
    const QString segno = server_.Fixture() + QStringLiteral("/riaperto");
    QFile::remove(segno);
    remoto.RunCommand(server_.Host(), QStringLiteral("touch /usr/orvena/riaperto"));
    QVERIFY(QFile::exists(segno));
    QFile::remove(segno);
}

void TestRemoteHost::nellAzioneUnServerIrraggiungibileNonSiRiprova() {
    QTcpServer muto;
    QVERIFY(muto.listen(QHostAddress::LocalHost));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(muto.serverPort());
    RemoteHostSsh remoto(server_.Opzioni(cartellaSsh_.path()), nullptr);
    EsitoAzione::Apri();
    QElapsedTimer tempo;
    tempo.start();
    QVERIFY_THROWS_EXCEPTION(ErroreServer, remoto.RunCommand(host, QStringLiteral("true")));
    const qint64 primo = tempo.restart();
    for (int i = 0; i < 5; ++i) {
        QVERIFY_THROWS_EXCEPTION(ErroreServer, remoto.RunCommand(host, QStringLiteral("true")));
    }
    QVERIFY2(tempo.elapsed() < 200, qPrintable(QString::number(tempo.elapsed())));
    QVERIFY(primo >= 2500);
    EsitoAzione::Chiudi();
    // The next action tries again.
    EsitoAzione::Apri();
    tempo.restart();
    QVERIFY_THROWS_EXCEPTION(ErroreServer, remoto.RunCommand(host, QStringLiteral("true")));
    QVERIFY(tempo.elapsed() >= 2500);
    EsitoAzione::Chiudi();
}

QTEST_GUILESS_MAIN(TestRemoteHost)
#include "test_remote_host.moc"
