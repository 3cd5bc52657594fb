// The remote host against the real OpenSSH server: commands, byte-exact fetches that never
// leave a partial file, checks of what came, waits that end, and reconnection. Logins and host
// keys are in test_accesso_ssh.
#include "server/AttesaServer.h"
#include "server/EsitoAzione.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Watches the waits as the window does, and ends the first one once it has lasted
// annullaDopo ms: what each wait said it was for, and when it was asked whether to go on.
class AttesaRegistrata final : public AttesaServer {
public:
    explicit AttesaRegistrata(qint64 annullaDopo) : annullaDopo_(annullaDopo) {}
    void Inizia(const QString& cosa) override {
        if (aperte_++ == 0 && !inizio_.isValid()) {
            inizio_.start();
        }
        if (!cosa.isEmpty()) {
            descrizioni << cosa;
        }
    }
    bool Continua() override {
        domande << inizio_.elapsed();
        return domande.last() < annullaDopo_;
    }
    void Finisci() override { --aperte_; }
    bool Aperte() const { return aperte_ != 0; }
    // The questions asked at least 50 ms after the last one counted: a burst of them, as when
    // a transfer starts, counts once.
    qsizetype DomandeDistinte() const {
        qsizetype n = 0;
        qint64 ultima = 0;
        for (const qint64 domanda : domande) {
            if (n == 0 || domanda - ultima >= 50) {
                ++n;
                ultima = domanda;
            }
        }
        return n;
    }
    QStringList descrizioni;
    QList<qint64> domande;

private:
    qint64 annullaDopo_;
    int aperte_ = 0;
    QElapsedTimer inizio_;
};

// How many connections the listening socket has received since the last count; each is
// closed on our side.
int ConnessioniRicevute(QTcpServer& server) {
    int n = 0;
    while (server.hasPendingConnections() || server.waitForNewConnection(200)) {
        delete server.nextPendingConnection();
        ++n;
    }
    return n;
}

QString Elenco(const QList<qint64>& numeri) {
    QStringList testi;
    for (const qint64 n : numeri) {
        testi << QString::number(n);
    }
    return testi.join(QLatin1Char(' '));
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
    void gruppoConComandoFallitoNonLeggeIlFile();
    void attesaSenzaDatiUtiliHaUnaFine_data();
    void attesaSenzaDatiUtiliHaUnaFine();
    void documentoCheCambiaDuranteLaCopia();
    void cksumDelServer_data();
    void cksumDelServer();
    void permessiDelServer_data();
    void permessiDelServer();
    void avanziDiUnCrollo();
    void collegamentoCadutoSiRiapre();
    void nellAzioneUnServerIrraggiungibileNonSiRiprova();
    void attesaFinitaDallUtente_data();
    void attesaFinitaDallUtente();

private:
    AmbienteServer server_;
    QTemporaryDir locale_;
};

void TestRemoteHost::initTestCase() {
    QVERIFY(server_.Prepara());
}

void TestRemoteHost::comandoFinitoAlRitorno() {
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    const QString segno = server_.Fixture() + QStringLiteral("/comando-finito");
    QFile::remove(segno);
    // The command takes seconds: the call returns only once it has finished.
    remoto.RunCommand(server_.Host(),
                      QStringLiteral("sleep 6; echo fatto > /usr/orvena/comando-finito"));
    QCOMPARE(Leggi(segno), QByteArray("fatto\n"));
    // A command that fails says so, with its exit status; its output goes nowhere, and the same
    // connection serves the next calls.
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("ls /non/esiste; echo ciao; exit 3"));
        QFAIL("un comando fallito non ha dato errore");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Operazione);
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("codice di uscita 3")),
                 qPrintable(errore.Messaggio()));
    }
    remoto.RunCommand(server_.Host(), QStringLiteral("rm -f /usr/orvena/comando-finito"));
    QVERIFY(!QFile::exists(segno));
}

void TestRemoteHost::copiaByteIdentica_data() {
    QTest::addColumn<qint64>("dimensione");
    QTest::addColumn<bool>("comeServerLontano");
    QTest::addColumn<bool>("senzaSftp");
    // A far server sends files up to 1 MiB through the shell, a near one over SFTP.
    for (const bool lontano : {false, true}) {
        const char* dove = lontano ? "lontano" : "vicino";
        QTest::addRow("vuoto, %s", dove) << qint64(0) << lontano << false;
        QTest::addRow("piccolo, %s", dove) << qint64(100) << lontano << false;
        QTest::addRow("esattamente una richiesta, %s", dove)
            << qint64(64 * 1024) << lontano << false;
        QTest::addRow("al limite della shell, %s", dove) << qint64(1024 * 1024) << lontano << false;
        QTest::addRow("un byte oltre il limite, %s", dove)
            << qint64(1024 * 1024 + 1) << lontano << false;
    }
    QTest::newRow("non multiplo") << qint64(3 * 1024 * 1024 + 17) << false << false;
    QTest::newRow("oltre le richieste in volo") << qint64(9 * 1024 * 1024 + 1) << false << false;
    // A server without SFTP: everything through the shell, whatever the size.
    QTest::newRow("senza SFTP, piccolo") << qint64(100) << false << true;
    QTest::newRow("senza SFTP, grande") << qint64(3 * 1024 * 1024 + 17) << false << true;
}

void TestRemoteHost::copiaByteIdentica() {
    QFETCH(qint64, dimensione);
    QFETCH(bool, comeServerLontano);
    QFETCH(bool, senzaSftp);
    const QByteArray dati = DatiCasuali(dimensione);
    Scrivi(server_.Fixture() + QStringLiteral("/binari/dati.bin"), dati);
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.microsecondiServerVicino = comeServerLontano ? 0 : 1000000;
    RichiesteRegistrate richieste;
    richieste.risposte << server_.Password();
    RemoteHostSsh remoto(opzioni, &richieste);
    const QString destinazione = locale_.filePath(QStringLiteral("dati.bin"));
    QString uscita = QStringLiteral("x");
    qint64 ultimo = -1;
    const QString host = senzaSftp ? server_.HostSenzaSftp() : server_.Host();
    remoto.FetchFile(host, QStringLiteral("/usr/orvena/binari/dati.bin"), destinazione, uscita,
                     [&](qint64 fatti, qint64 totale) {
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
        // Never opened: the open, and cksum, would wait for a writer.
        QTest::addRow("FIFO, %s", dove) << "/usr/orvena/binari/fifo"
                                        << "non è un file normale" << lontano;
    }
}

void TestRemoteHost::copiaFallitaLasciaIntattoIlFileDiPrima() {
    QFETCH(QString, percorsoServer);
    QFETCH(QString, causa);
    QFETCH(bool, comeServerLontano);
    const QString destinazione = locale_.filePath(QStringLiteral("documento"));
    Scrivi(destinazione, "il documento di ieri");
    const QByteArray fifo = QFile::encodeName(server_.Fixture() + QStringLiteral("/binari/fifo"));
    QDir().mkpath(server_.Fixture() + QStringLiteral("/binari"));
    QFile::remove(QString::fromLocal8Bit(fifo));
    QVERIFY(::mkfifo(fifo.constData(), 0644) == 0);
    OpzioniSsh opzioni = server_.OpzioniClient();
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
    OpzioniSsh opzioni = server_.OpzioniClient();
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

void TestRemoteHost::gruppoConComandoFallitoNonLeggeIlFile() {
    // A listing whose conversion failed must not read whatever file stands at its place; the
    // removals that follow the fetch still run.
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    const QString host = server_.Host();
    const QString destinazione = locale_.filePath(QStringLiteral("docrib"));
    const QString segno = server_.Fixture() + QStringLiteral("/dopo-il-gruppo");
    QFile::remove(segno);
    remoto.IniziaGruppo(host);
    remoto.RunCommand(host, QStringLiteral("true"));
    remoto.RunCommand(host, QStringLiteral("exit 4"));
    QString uscita;
    try {
        remoto.FetchFile(host, QStringLiteral("/usr/orvena/tmp/docrib"), destinazione, uscita);
        QFAIL("la copia dopo un comando fallito doveva fallire");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Operazione);
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("\"exit 4\"")) &&
                     errore.Messaggio().contains(QStringLiteral("codice di uscita 4")),
                 qPrintable(errore.Messaggio()));
    }
    QVERIFY(!QFile::exists(destinazione));
    remoto.RunCommand(host, QStringLiteral("touch /usr/orvena/dopo-il-gruppo"));
    remoto.ChiudiGruppo(host);
    remoto.RunCommand(host, QStringLiteral("true"));
    QVERIFY(QFile::remove(segno));
    // The next exchange starts clean.
    remoto.FetchFile(host, QStringLiteral("/usr/orvena/tmp/docrib"), destinazione, uscita);
    QCOMPARE(Leggi(destinazione), QByteArray("tracciato riba attive\r\n"));
}

void TestRemoteHost::attesaSenzaDatiUtiliHaUnaFine_data() {
    QTest::addColumn<QStringList>("comandi");
    QTest::addColumn<bool>("comeElenco");
    QTest::addColumn<QString>("causa");
    QTest::addColumn<int>("limite");
    // Alone, a command that says nothing for longer than the limit; in a listing, commands
    // that each finish in time but together take longer than the listing may.
    QTest::newRow("comando muto") << QStringList{"sleep 8"} << false
                                  << "nessuna risposta utile da 2 secondi" << 2;
    QTest::newRow("elenco senza fine")
        << QStringList{"sleep 1", "sleep 1", "sleep 1", "sleep 1", "sleep 1", "sleep 1"} << true
        << "non ha finito entro 2 secondi" << 2;
}

void TestRemoteHost::attesaSenzaDatiUtiliHaUnaFine() {
    QFETCH(QStringList, comandi);
    QFETCH(bool, comeElenco);
    QFETCH(QString, causa);
    QFETCH(int, limite);
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.secondiInattivita = comeElenco ? 3 : limite;
    opzioni.secondiElenco = limite;
    RemoteHostSsh remoto(opzioni, nullptr);
    const QString host = server_.Host();
    remoto.RunCommand(host, QStringLiteral("true")); // connected before the clock starts
    QElapsedTimer tempo;
    tempo.start();
    try {
        if (comeElenco) {
            remoto.IniziaGruppo(host);
            for (const QString& comando : comandi) {
                remoto.RunCommand(host, comando);
            }
            QString uscita;
            remoto.FetchFile(host, QStringLiteral("/usr/orvena/tmp/docrib"),
                             locale_.filePath(QStringLiteral("elenco")), uscita);
        } else {
            remoto.RunCommand(host, comandi.first());
        }
        QFAIL("l'attesa doveva finire con un errore");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(causa), qPrintable(errore.Messaggio()));
    }
    qInfo("attesa finita dopo %lld ms", tempo.elapsed());
    QVERIFY2(tempo.elapsed() < (limite + 3) * 1000, qPrintable(QString::number(tempo.elapsed())));
    QVERIFY(!QFile::exists(locale_.filePath(QStringLiteral("elenco"))));
}

void TestRemoteHost::documentoCheCambiaDuranteLaCopia() {
    // Orvena still writing the batch: the copy is refused and the earlier file stays.
    const qint64 dimensione = 24 * 1024 * 1024;
    const QString server = QStringLiteral("/usr/orvena/binari/cresce.bin");
    Scrivi(server_.Fixture() + QStringLiteral("/binari/cresce.bin"), DatiCasuali(dimensione));
    QFile::remove(server_.Fixture() + QStringLiteral("/binari/basta"));
    const QString destinazione = locale_.filePath(QStringLiteral("cresce.bin"));
    Scrivi(destinazione, "il documento di ieri");
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    RemoteHostSsh scrittore(server_.OpzioniClient(), nullptr);
    remoto.RunCommand(server_.Host(), QStringLiteral("true")); // connected: the copy starts at once
    // Appends without pause, for at most 20 s or until told to stop.
    scrittore.RunCommand(
        server_.Host(),
        QStringLiteral("( i=0; while [ $i -lt 3000000 ] && [ ! -e /usr/orvena/binari/basta ]; "
                       "do echo riga >> %1; i=$((i+1)); done ) &")
            .arg(server));
    QString uscita;
    try {
        remoto.FetchFile(server_.Host(), server, destinazione, uscita);
        QFAIL("la copia di un documento che cambia doveva fallire");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(QStringLiteral(
                     "il documento è cambiato sul server durante la copia: riprovare")),
                 qPrintable(errore.Messaggio()));
    }
    Scrivi(server_.Fixture() + QStringLiteral("/binari/basta"), "");
    QCOMPARE(Leggi(destinazione), QByteArray("il documento di ieri"));
    QVERIFY(Temporanei(locale_.path()).isEmpty());
    // Once the writing is over, the same document comes whole.
    QTest::qWait(300);
    remoto.FetchFile(server_.Host(), server, destinazione, uscita);
    QCOMPARE(Leggi(destinazione), Leggi(server_.Fixture() + QStringLiteral("/binari/cresce.bin")));
}

void TestRemoteHost::cksumDelServer_data() {
    QTest::addColumn<bool>("comeServerLontano");
    QTest::addColumn<QString>("cksum");
    QTest::addColumn<bool>("accettata");
    // The server's cksum stands in for a file that changed between the read and the check;
    // without cksum on the server, the size and the time must do.
    for (const bool lontano : {false, true}) {
        const char* via = lontano ? "shell" : "SFTP";
        QTest::addRow("%s, cksum diverso", via) << lontano << "echo 12345 300000" << false;
        QTest::addRow("%s, senza cksum", via) << lontano << "exit 127" << true;
    }
}

void TestRemoteHost::cksumDelServer() {
    QFETCH(bool, comeServerLontano);
    QFETCH(QString, cksum);
    QFETCH(bool, accettata);
    const QByteArray dati = DatiCasuali(300000);
    Scrivi(server_.Fixture() + QStringLiteral("/binari/verificato.bin"), dati);
    const QString destinazione = locale_.filePath(QStringLiteral("verificato.bin"));
    Scrivi(destinazione, "il documento di ieri");
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.microsecondiServerVicino = comeServerLontano ? 0 : 1000000;
    RemoteHostSsh remoto(opzioni, nullptr);
    // /usr/local/bin comes first in the server's PATH; /usr is the test server's own.
    remoto.RunCommand(server_.Host(),
                      QStringLiteral("printf '#!/bin/sh\\n%1\\n' > /usr/local/bin/cksum && "
                                     "chmod 755 /usr/local/bin/cksum")
                          .arg(cksum));
    QString uscita;
    QString errore;
    try {
        remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/binari/verificato.bin"),
                         destinazione, uscita);
    } catch (const ErroreServer& e) {
        errore = e.Messaggio();
    }
    remoto.RunCommand(server_.Host(), QStringLiteral("rm -f /usr/local/bin/cksum"));
    if (accettata) {
        QCOMPARE(errore, QString());
        QCOMPARE(Leggi(destinazione), dati);
    } else {
        QVERIFY2(errore.contains(QStringLiteral("il documento è cambiato sul server")),
                 qPrintable(errore));
        QCOMPARE(Leggi(destinazione), QByteArray("il documento di ieri"));
    }
    QVERIFY(Temporanei(locale_.path()).isEmpty());
}

void TestRemoteHost::permessiDelServer_data() {
    QTest::addColumn<bool>("comeServerLontano");
    QTest::addColumn<int>("modoServer");
    QTest::addColumn<int>("modoCopia");
    // With umask 022: the server's bits, the owner's write added, group and others' write
    // taken away.
    for (const bool lontano : {false, true}) {
        const char* via = lontano ? "shell" : "SFTP";
        QTest::addRow("%s, 0640", via) << lontano << 0640 << 0640;
        QTest::addRow("%s, 0777", via) << lontano << 0777 << 0755;
        QTest::addRow("%s, 0400", via) << lontano << 0400 << 0600;
    }
}

void TestRemoteHost::permessiDelServer() {
#ifdef Q_OS_UNIX
    QFETCH(bool, comeServerLontano);
    QFETCH(int, modoServer);
    QFETCH(int, modoCopia);
    const QString server = server_.Fixture() + QStringLiteral("/binari/modo.bin");
    Scrivi(server, "riservato");
    QVERIFY(::chmod(QFile::encodeName(server).constData(), static_cast<mode_t>(modoServer)) == 0);
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.microsecondiServerVicino = comeServerLontano ? 0 : 1000000;
    RemoteHostSsh remoto(opzioni, nullptr);
    const QString destinazione = locale_.filePath(QStringLiteral("modo.bin"));
    QFile::remove(destinazione);
    const mode_t prima = ::umask(022);
    QString uscita;
    remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/binari/modo.bin"), destinazione,
                     uscita);
    ::umask(prima);
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(destinazione).constData(), &info) == 0);
    QCOMPARE(static_cast<int>(info.st_mode & 07777), modoCopia);
#else
    QSKIP("i permessi POSIX valgono solo fuori da Windows");
#endif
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
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    QString uscita;
    remoto.FetchFile(server_.Host(), QStringLiteral("/usr/orvena/tmp/docrib"),
                     cartella.filePath(QStringLiteral("docrib")), uscita);
    QVERIFY(!QFile::exists(vecchio));
    QVERIFY(QFile::exists(fresco));
    QVERIFY(QFile::exists(cartella.filePath(QStringLiteral("docrib"))));
}

void TestRemoteHost::collegamentoCadutoSiRiapre() {
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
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
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    EsitoAzione::Apri();
    QElapsedTimer tempo;
    tempo.start();
    QVERIFY_THROWS_EXCEPTION(ErroreServer, remoto.RunCommand(host, QStringLiteral("true")));
    QVERIFY(tempo.elapsed() >= 2500);
    // The connection is made before the call returns: whatever the call opened is waiting in
    // the listening socket by now.
    QVERIFY(ConnessioniRicevute(muto) >= 1);
    for (int i = 0; i < 5; ++i) {
        QVERIFY_THROWS_EXCEPTION(ErroreServer, remoto.RunCommand(host, QStringLiteral("true")));
    }
    QCOMPARE(ConnessioniRicevute(muto), 0);
    EsitoAzione::Chiudi();
    // The next action tries again.
    EsitoAzione::Apri();
    tempo.restart();
    QVERIFY_THROWS_EXCEPTION(ErroreServer, remoto.RunCommand(host, QStringLiteral("true")));
    QVERIFY(tempo.elapsed() >= 2500);
    QVERIFY(ConnessioniRicevute(muto) >= 1);
    EsitoAzione::Chiudi();
}

void TestRemoteHost::attesaFinitaDallUtente_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("descrizione");
    // A server that accepts the connection and never says a word; a command that never ends
    // (a FIFO, a hung mount); a large document whose data stop coming half-way over SFTP.
    QTest::newRow("collegamento a un server muto") << "collegamento"
                                                   << "Collegamento al server";
    QTest::newRow("comando senza fine") << "comando"
                                        << "";
    QTest::newRow("documento fermo a metà via SFTP") << "sftp"
                                                     << "";
}

void TestRemoteHost::attesaFinitaDallUtente() {
    QFETCH(QString, caso);
    QFETCH(QString, descrizione);
    constexpr qint64 annullaDopo = 1000;
    const QString documento = QStringLiteral("/usr/orvena/binari/fermo.bin");
    const QString destinazione = locale_.filePath(QStringLiteral("fermo.bin"));
    Scrivi(destinazione, "versione precedente");
    QTcpServer muto;
    std::unique_ptr<ProxyGuasti> proxy;
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.secondiConnessione = 10; // the user, not the limit, ends these waits
    opzioni.microsecondiServerVicino = 1000000;
    QString host = server_.Host();
    if (caso == QLatin1String("collegamento")) {
        QVERIFY(muto.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(muto.serverPort());
    } else if (caso == QLatin1String("sftp")) {
        Scrivi(server_.Fixture() + QStringLiteral("/binari/fermo.bin"),
               DatiCasuali(qint64{24} * 1024 * 1024));
        proxy = std::make_unique<ProxyGuasti>(server_.Porta());
        QVERIFY(!proxy->Porta().isEmpty());
        server_.AggiungiPorta(server_.CartellaSsh(), proxy->Porta());
        host = QStringLiteral("root@127.0.0.1:") + proxy->Porta();
    }
    RemoteHostSsh remoto(opzioni, nullptr);
    const auto agisci = [&] {
        QString uscita;
        if (caso == QLatin1String("sftp")) {
            remoto.FetchFile(host, documento, destinazione, uscita);
        } else {
            remoto.RunCommand(host, caso == QLatin1String("comando") ? QStringLiteral("sleep 20")
                                                                     : QStringLiteral("true"));
        }
    };
    if (caso != QLatin1String("collegamento")) {
        remoto.RunCommand(host, QStringLiteral("true")); // connected before the wait
    }
    if (proxy) {
        proxy->Comando(QStringLiteral("blocca_dopo 1000000"));
    }

    AttesaRegistrata attesa(annullaDopo);
    auto osservatore = std::make_unique<Attesa::Osservatore>(&attesa);
    EsitoAzione::Apri();
    QElapsedTimer tempo;
    tempo.start();
    try {
        agisci();
        QFAIL("l'attesa doveva finire per mano dell'utente");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    const qint64 durata = tempo.elapsed();
    const QString domandeFatte = Elenco(attesa.domande);
    qInfo("attesa finita dopo %lld ms; domande a %s ms", durata, qPrintable(domandeFatte));
    // Asked every 100 ms or so: over the whole wait, one question every 300 ms at the least,
    // a margin that a busy machine keeps and a wait that asks every half second or less does
    // not.
    QVERIFY2(!attesa.domande.isEmpty() && attesa.DomandeDistinte() * 300 >= attesa.domande.last(),
             qPrintable(domandeFatte));
    // Ended when the user said so: the answer "stop" was the last question, and the wait was
    // over long before the limits of the connection (10 s) and of the command (20 s).
    QVERIFY2(attesa.domande.last() >= annullaDopo, qPrintable(domandeFatte));
    QVERIFY2(attesa.domande.size() < 2 ||
                 attesa.domande.at(attesa.domande.size() - 2) < annullaDopo,
             qPrintable(domandeFatte));
    QVERIFY2(durata >= annullaDopo && durata < 8000, qPrintable(QString::number(durata)));
    QVERIFY(!attesa.Aperte());
    if (descrizione.isEmpty()) {
        QVERIFY2(attesa.descrizioni.isEmpty(), qPrintable(attesa.descrizioni.join('|')));
    } else {
        QCOMPARE(attesa.descrizioni, QStringList{descrizione + QLatin1Char(' ') + host});
    }
    // Nothing half-written, the earlier copy intact.
    QCOMPARE(Leggi(destinazione), QByteArray("versione precedente"));
    QVERIFY(Temporanei(locale_.path()).isEmpty());

    // The rest of the action fails at once, sends nothing and asks nobody.
    const QString segno = server_.Fixture() + QStringLiteral("/dopo-l-annullamento");
    QFile::remove(segno);
    const qsizetype domande = attesa.domande.size();
    QVERIFY_THROWS_EXCEPTION(
        ErroreServer,
        remoto.RunCommand(host, QStringLiteral("touch /usr/orvena/dopo-l-annullamento")));
    QCOMPARE(attesa.domande.size(), domande);
    QCOMPARE(EsitoAzione::Chiudi(), std::nullopt);
    osservatore.reset();

    if (caso == QLatin1String("collegamento")) {
        // The half-made connection is dropped: the server sees it close.
        QVERIFY(muto.hasPendingConnections() || muto.waitForNewConnection(1000));
        QTcpSocket* lato = muto.nextPendingConnection();
        QVERIFY(lato);
        QVERIFY(lato->state() == QAbstractSocket::UnconnectedState ||
                lato->waitForDisconnected(2000));
        // The call after the cancel opened no other.
        QCOMPARE(ConnessioniRicevute(muto), 0);
        return;
    }
    QVERIFY(!QFile::exists(segno));
    // The server moves again: later calls on the same connection work whole.
    if (proxy) {
        proxy->Comando(QStringLiteral("sblocca"));
    }
    remoto.RunCommand(host, QStringLiteral("touch /usr/orvena/dopo-l-annullamento"));
    QVERIFY(QFile::remove(segno));
    if (caso == QLatin1String("sftp")) {
        agisci();
        QCOMPARE(QFileInfo(destinazione).size(), qint64{24} * 1024 * 1024);
    }
}

QTEST_GUILESS_MAIN(TestRemoteHost)
#include "test_remote_host.moc"
