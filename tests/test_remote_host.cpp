// The remote host against the real OpenSSH server: commands, byte-exact fetches that never
// leave a partial file, host keys, logins, time-outs and reconnection.
#include "server/AttesaServer.h"
#include "server/EsitoAzione.h"
#include "server/pc/FileParziale.h"
#include "server/pc/Processore.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Not ASCII: the answer reaches libssh as UTF-8, as ssh-keygen took it.
const QString passphrase = QStringLiteral("città segreta");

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
        return inizio_.elapsed() < annullaDopo_;
    }
    void Finisci() override { --aperte_; }
    bool Aperte() const { return aperte_ != 0; }
    // The longest time without a question once the wait had lasted dopo ms.
    qint64 PausaMassimaDopo(qint64 dopo) const {
        qint64 pausa = 0;
        for (qsizetype i = 1; i < domande.size(); ++i) {
            if (domande[i - 1] >= dopo) {
                pausa = std::max(pausa, domande[i] - domande[i - 1]);
            }
        }
        return pausa;
    }

    QStringList descrizioni;
    QList<qint64> domande;

private:
    qint64 annullaDopo_;
    int aperte_ = 0;
    QElapsedTimer inizio_;
};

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
    void chiaveSconosciutaAccettata();
    void chiaveSconosciutaRifiutata();
    void chiaveCambiata();
    void controlloChiaveDallaConfigurazione_data();
    void controlloChiaveDallaConfigurazione();
    void cifrariOffertiRispettanoLaConfigurazione_data();
    void cifrariOffertiRispettanoLaConfigurazione();
    void nomeUtenteOstileNonArrivaAlProxyCommand_data();
    void nomeUtenteOstileNonArrivaAlProxyCommand();
    void accessoRifiutato();
    void accessoConPassword_data();
    void accessoConPassword();
    void chiaveProtettaDaPassphrase_data();
    void chiaveProtettaDaPassphrase();
    void portaChiusaFallisceSubito();
    void serverMutoFallisceEntroIlTempo();
    void collegamentoCadutoSiRiapre();
    void attesaFinitaDallUtente_data();
    void attesaFinitaDallUtente();
    void nellAzioneUnServerIrraggiungibileNonSiRiprova();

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

void TestRemoteHost::controlloChiaveDallaConfigurazione_data() {
    QTest::addColumn<QString>("valore"); // StrictHostKeyChecking; empty: not in the file
    QTest::addColumn<bool>("cambiata");  // known_hosts holds another key, else none
    QTest::addColumn<bool>("chiesta");
    QTest::addColumn<bool>("registrata");
    QTest::addColumn<bool>("collegato");
    QTest::newRow("assente, chiave nuova") << "" << false << true << true << true;
    QTest::newRow("ask, chiave nuova") << "ask" << false << true << true << true;
    QTest::newRow("yes, chiave nuova") << "yes" << false << false << false << false;
    QTest::newRow("accept-new, chiave nuova") << "accept-new" << false << false << true << true;
    QTest::newRow("no, chiave nuova") << "no" << false << false << true << true;
    QTest::newRow("off, chiave nuova") << "off" << false << false << true << true;
    for (const char* valore : {"", "ask", "yes", "accept-new", "no", "off"}) {
        QTest::addRow("%s, chiave cambiata", *valore ? valore : "assente")
            << QString::fromLatin1(valore) << true << false << false << false;
    }
}

void TestRemoteHost::controlloChiaveDallaConfigurazione() {
    QFETCH(QString, valore);
    QFETCH(bool, cambiata);
    QFETCH(bool, chiesta);
    QFETCH(bool, registrata);
    QFETCH(bool, collegato);
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    if (cambiata) {
        server_.RegistraChiaveDiversa(cartella);
    }
    const QString knownHosts = cartella.filePath(QStringLiteral("known_hosts"));
    const auto leggiKnownHosts = [&] {
        return QFile::exists(knownHosts) ? Leggi(knownHosts) : QByteArray();
    };
    const QByteArray prima = leggiKnownHosts();
    // Another host's block first: only the block of this host counts.
    QByteArray config = "Host altro.lan\n    StrictHostKeyChecking ask\nHost 127.0.0.1\n";
    if (!valore.isEmpty()) {
        config += "    StrictHostKeyChecking " + valore.toLatin1() + '\n';
    }
    Scrivi(cartella.filePath(QStringLiteral("config")), config);
    OpzioniSsh opzioni = server_.Opzioni(cartella.path());
    opzioni.leggiConfigurazione = true;
    RichiesteRegistrate richieste; // a prompt is answered yes
    RemoteHostSsh remoto(opzioni, &richieste);
    QString messaggio;
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    } catch (const ErroreServer& errore) {
        messaggio = errore.Messaggio();
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Connessione);
    }
    QVERIFY2(messaggio.isEmpty() == collegato, qPrintable(messaggio));
    if (!collegato) {
        QVERIFY2(messaggio.contains(cambiata ? QStringLiteral("è cambiata")
                                             : QStringLiteral("StrictHostKeyChecking yes")),
                 qPrintable(messaggio));
    }
    QCOMPARE(richieste.impronte.size(), chiesta ? 1 : 0);
    const QByteArray chiaveVera = Leggi(server_.ChiaveHostPubblica()).split(' ').value(1);
    const QByteArray dopo = leggiKnownHosts();
    QCOMPARE(dopo.contains(chiaveVera), registrata);
    if (!registrata) {
        QCOMPARE(dopo, prima);
    }
}

void TestRemoteHost::cifrariOffertiRispettanoLaConfigurazione_data() {
    QTest::addColumn<QByteArray>("utente");  // the user's config file
    QTest::addColumn<QByteArray>("sistema"); // the system's
    QTest::addColumn<QString>("offerti");    // empty: the program's own choice
    QTest::newRow("nessuna riga Ciphers") << QByteArray() << QByteArray() << QString();
    QTest::newRow("Ciphers di un altro server")
        << QByteArray("Host altro.lan\n    Ciphers aes128-ctr\n") << QByteArray() << QString();
    QTest::newRow("Ciphers dell'utente")
        << QByteArray("Ciphers aes256-ctr,aes128-ctr\n") << QByteArray() << "aes256-ctr,aes128-ctr";
    QTest::newRow("Ciphers per questo server")
        << QByteArray("Host altro.lan\n    Ciphers aes128-ctr\nHost 127.0.0.1\n"
                      "    Ciphers chacha20-poly1305@openssh.com\n")
        << QByteArray() << "chacha20-poly1305@openssh.com";
    QTest::newRow("Ciphers del sistema")
        << QByteArray() << QByteArray("Ciphers aes192-ctr\n") << "aes192-ctr";
}

void TestRemoteHost::cifrariOffertiRispettanoLaConfigurazione() {
    QFETCH(QByteArray, utente);
    QFETCH(QByteArray, sistema);
    QFETCH(QString, offerti);
    // The proxy reads the offer of the client's key exchange, which travels in clear.
    ProxyGuasti proxy(server_.Porta());
    QVERIFY(!proxy.Porta().isEmpty());
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella);
    server_.AggiungiPorta(cartella, proxy.Porta());
    Scrivi(cartella.filePath(QStringLiteral("config")), utente);
    Scrivi(cartella.filePath(QStringLiteral("ssh_config")), sistema);
    OpzioniSsh opzioni = server_.Opzioni(cartella.path());
    opzioni.leggiConfigurazione = true;
    opzioni.configurazioneSistema = cartella.filePath(QStringLiteral("ssh_config"));
    RemoteHostSsh remoto(opzioni, nullptr);
    // The connection works with what was agreed.
    remoto.RunCommand(QStringLiteral("root@127.0.0.1:") + proxy.Porta(), QStringLiteral("true"));
    const QList<QByteArray> risposta = proxy.Comando(QStringLiteral("cifrari")).split(' ');
    QCOMPARE(risposta.size(), 4);
    // The same list in both directions.
    QCOMPARE(risposta[3], risposta[2]);
    const QStringList lista = QString::fromLatin1(risposta[2]).split(QLatin1Char(','));
    if (!offerti.isEmpty()) {
        QCOMPARE(lista.join(QLatin1Char(',')), offerti);
        return;
    }
    // Without a word from the configuration: AES-GCM first where the processor has AES, and
    // chacha20-poly1305 among the rest; else libssh's own order, chacha20-poly1305 first.
    QCOMPARE(lista.value(0), processore::HaAes() ? QStringLiteral("aes128-gcm@openssh.com")
                                                 : QStringLiteral("chacha20-poly1305@openssh.com"));
    QVERIFY2(lista.contains(QStringLiteral("chacha20-poly1305@openssh.com")),
             qPrintable(lista.join(QLatin1Char(','))));
    QVERIFY2(lista.contains(QStringLiteral("aes256-gcm@openssh.com")),
             qPrintable(lista.join(QLatin1Char(','))));
}

void TestRemoteHost::nomeUtenteOstileNonArrivaAlProxyCommand_data() {
    QTest::addColumn<QString>("utente"); // PWN stands for the path of the file it would create
    QTest::addColumn<bool>("ammesso");
    QTest::newRow("nome corretto") << "root" << true;
    QTest::newRow("sostituzione di comando") << "x$(touch${IFS}PWN)" << false;
    QTest::newRow("apici inversi") << "x`touch${IFS}PWN`" << false;
}

void TestRemoteHost::nomeUtenteOstileNonArrivaAlProxyCommand() {
    QFETCH(QString, utente);
    QFETCH(bool, ammesso);
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella);
    const QString visto = cartella.filePath(QStringLiteral("visto"));
    const QString pwn = cartella.filePath(QStringLiteral("PWN"));
    // The ProxyCommand runs in a local shell with the login name in its line, as in
    // "ProxyCommand ssh -W %h:%p %r@bastione"; this one notes the name it got, then carries the
    // connection to the test server.
    Scrivi(cartella.filePath(QStringLiteral("config")),
           "Host 127.0.0.1\n    ProxyCommand bash -c 'echo \"$0\" > " + visto.toUtf8() +
               "; exec 3<>/dev/tcp/127.0.0.1/%p; cat <&3 & exec cat >&3' %r\n");
    OpzioniSsh opzioni = server_.Opzioni(cartella.path());
    opzioni.leggiConfigurazione = true;
    RemoteHostSsh remoto(opzioni, nullptr);
    const QString host = utente.replace(QStringLiteral("PWN"), pwn) +
                         QStringLiteral("@127.0.0.1:") + server_.Porta();
    if (ammesso) {
        // The configuration is read and the name reaches the ProxyCommand.
        remoto.RunCommand(host, QStringLiteral("true"));
        QCOMPARE(Leggi(visto), QByteArray("root\n"));
        return;
    }
    QString messaggio;
    ErroreServer::Tipo tipo = ErroreServer::Tipo::Operazione;
    try {
        remoto.RunCommand(host, QStringLiteral("true"));
        QFAIL("il nome utente doveva essere rifiutato");
    } catch (const ErroreServer& errore) {
        messaggio = errore.Messaggio();
        tipo = errore.TipoErrore();
    }
    QVERIFY2(!QFile::exists(pwn), "il nome utente ha eseguito un comando sul PC");
    QVERIFY(!QFile::exists(visto)); // the ProxyCommand never ran
    QCOMPARE(tipo, ErroreServer::Tipo::Connessione);
    QVERIFY2(messaggio.contains(QStringLiteral("Nome utente non valido")), qPrintable(messaggio));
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

void TestRemoteHost::chiaveProtettaDaPassphrase_data() {
    QTest::addColumn<QString>("chiave");
    QTest::addColumn<QStringList>("risposte");
    QTest::addColumn<bool>("riesce");
    QTest::addColumn<QStringList>("domande"); // how each question begins
    const QString chiesta = QStringLiteral("Passphrase della chiave SSH ");
    const QString errata = QStringLiteral("Passphrase errata. ");
    const QString password = QStringLiteral("Password di root@");
    // "accettata": the server's key in OpenSSH's format, without KEY.pub; "sconosciuta": a key
    // the server does not know, with KEY.pub; "pem": an RSA key in the old PEM format, unknown
    // to the server, without KEY.pub.
    QTest::newRow("passphrase giusta")
        << "accettata" << QStringList{passphrase} << true << QStringList{chiesta};
    QTest::newRow("sbagliata, poi giusta")
        << "accettata" << QStringList{QStringLiteral("sbagliata"), passphrase} << true
        << QStringList{chiesta, errata};
    // A cancel skips the key: the password comes next (cancelled too here).
    QTest::newRow("annullata") << "accettata" << QStringList{} << false
                               << QStringList{chiesta, password};
    QTest::newRow("tre volte sbagliata")
        << "accettata" << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
        << false << QStringList{chiesta, errata, errata, password};
    // A key that the server would refuse asks nothing.
    QTest::newRow("chiave che il server non conosce")
        << "sconosciuta" << QStringList{} << false << QStringList{password};
    // Here the public half cannot be read: the passphrase is asked, the key opens (no second
    // question) and is refused; OpenSSL's own prompt on a terminal never shows.
    QTest::newRow("formato PEM") << "pem" << QStringList{passphrase} << false
                                 << QStringList{chiesta, password};
}

void TestRemoteHost::chiaveProtettaDaPassphrase() {
    QFETCH(QString, chiave);
    QFETCH(QStringList, risposte);
    QFETCH(bool, riesce);
    QFETCH(QStringList, domande);
    QTemporaryDir cartella;
    const bool pem = chiave == QLatin1String("pem");
    const QString file =
        cartella.filePath(pem ? QStringLiteral("id_rsa") : QStringLiteral("id_ed25519"));
    if (chiave == QLatin1String("accettata")) {
        server_.PreparaCartellaSsh(cartella);
        EseguiLocale(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"), QString(),
                      QStringLiteral("-N"), passphrase, QStringLiteral("-f"), file});
    } else {
        server_.PreparaCartellaSsh(cartella, false, true);
        QStringList argomenti{QStringLiteral("-q"),
                              QStringLiteral("-t"),
                              pem ? QStringLiteral("rsa") : QStringLiteral("ed25519"),
                              QStringLiteral("-N"),
                              passphrase,
                              QStringLiteral("-f"),
                              file};
        if (pem) {
            argomenti << QStringLiteral("-m") << QStringLiteral("PEM");
        }
        EseguiLocale(QStringLiteral("ssh-keygen"), argomenti);
        if (pem) {
            QFile::remove(file + QStringLiteral(".pub"));
        }
    }
    // The key really is protected: without the passphrase it gives nothing.
    QVERIFY(QFile::exists(file));
    QVERIFY(EseguiLocale(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-P"),
                                                        QString(), QStringLiteral("-f"), file})
                .isEmpty());

    RichiesteRegistrate richieste;
    richieste.risposte = risposte;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
        QVERIFY(riesce);
    } catch (const ErroreServer& errore) {
        QVERIFY2(!riesce, qPrintable(errore.Messaggio()));
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QCOMPARE(richieste.domande.size(), domande.size());
    for (qsizetype i = 0; i < domande.size(); ++i) {
        QVERIFY2(richieste.domande.at(i).startsWith(domande.at(i)),
                 qPrintable(richieste.domande.at(i)));
        QVERIFY(!richieste.domande.at(i).contains(passphrase));
        // The question names the key file.
        if (domande.at(i).startsWith(QLatin1String("Passphrase"))) {
            QVERIFY2(richieste.domande.at(i).contains(QDir::toNativeSeparators(file)),
                     qPrintable(richieste.domande.at(i)));
        }
    }
    if (riesce) {
        // Nothing was kept: the next connection asks again.
        remoto.ChiudiTutto();
        richieste.domande.clear();
        richieste.risposte = {passphrase};
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
        QCOMPARE(richieste.domande.size(), 1);
    }
}

void TestRemoteHost::portaChiusaFallisceSubito() {
    QTcpServer occupata;
    QVERIFY(occupata.listen(QHostAddress::LocalHost));
    const quint16 porta = occupata.serverPort();
    occupata.close(); // now nobody listens there
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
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
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    QElapsedTimer tempo;
    tempo.start();
    QVERIFY_THROWS_EXCEPTION(
        ErroreServer, remoto.RunCommand(QStringLiteral("127.0.0.1:%1").arg(muto.serverPort()),
                                        QStringLiteral("true")));
    // The limit is 3 s in these tests' options.
    QVERIFY2(tempo.elapsed() < 6000, qPrintable(QString::number(tempo.elapsed())));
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
    qInfo("attesa finita dopo %lld ms; pausa più lunga fra due domande %lld ms", durata,
          attesa.PausaMassimaDopo(500));
    // Asked every 100 ms or so, and ended at once when the user says so.
    QVERIFY2(durata >= annullaDopo && durata < annullaDopo + 500,
             qPrintable(QString::number(durata)));
    QVERIFY2(attesa.PausaMassimaDopo(500) < 300,
             qPrintable(QString::number(attesa.PausaMassimaDopo(500))));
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
    tempo.restart();
    QVERIFY_THROWS_EXCEPTION(
        ErroreServer,
        remoto.RunCommand(host, QStringLiteral("touch /usr/orvena/dopo-l-annullamento")));
    QVERIFY(tempo.elapsed() < 100);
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
