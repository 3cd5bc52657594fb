// A server that lies (tests/supporto/server_ostile.py in front of OpenSSH's sftp-server and
// of the shell): replies without bytes, a reply held back for ever, a reply whose length runs
// past its packet, a shell that never stops sending. Each ends the copy soon, with a reason in
// Italian; the earlier copy stays as it was and no temporary file is left.
#include "supporto/AmbienteServer.h"

#include <QElapsedTimer>
#include <QtTest>

class TestServerOstile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void copiaFallisceConUnaCausa_data();
    void copiaFallisceConUnaCausa();
    void primaRispostaTrattenutaNonFaCrescereLeRichieste();

private:
    AmbienteServer server_;
    QTemporaryDir locale_;
};

void TestServerOstile::initTestCase() {
    QVERIFY(server_.Prepara());
    QVERIFY(locale_.isValid());
}

void TestServerOstile::copiaFallisceConUnaCausa_data() {
    QTest::addColumn<QString>("utente");
    QTest::addColumn<bool>("lontano");
    QTest::addColumn<bool>("annunciato");
    QTest::addColumn<qint64>("dimensione");
    QTest::addColumn<QString>("causa");
    QTest::newRow("letture senza dati, una serie")
        << "sftpvuoto" << false << true << qint64(5000) << "senza mandare dati";
    QTest::newRow("letture senza dati, un documento")
        << "sftpvuoto" << false << false << qint64(5000) << "senza dati";
    QTest::newRow("lunghezza oltre il pacchetto, un documento")
        << "sftprotto" << false << false << qint64(300000) << "dati oltre la fine della risposta";
    QTest::newRow("lunghezza oltre il pacchetto, una serie")
        << "sftprotto" << false << true << qint64(5000) << "dati oltre la fine della risposta";
    QTest::newRow("shell senza fine, un documento")
        << "shellfiume" << true << false << qint64(5000) << "cambiato sul server";
    QTest::newRow("shell senza fine, una serie")
        << "shellfiume" << true << true << qint64(5000) << "cambiato sul server";
}

void TestServerOstile::copiaFallisceConUnaCausa() {
    QFETCH(QString, utente);
    QFETCH(bool, lontano);
    QFETCH(bool, annunciato);
    QFETCH(qint64, dimensione);
    QFETCH(QString, causa);
    const QString nome = QStringLiteral("ostile-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    Scrivi(server_.Fixture() + QStringLiteral("/tmp/") + nome, DatiCasuali(dimensione));
    const QString serie = QStringLiteral("/usr/orvena/tmp/") + nome;
    const QString copia = locale_.filePath(nome);
    Scrivi(copia, "la copia di ieri");

    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.microsecondiServerVicino = lontano ? 0 : 1000000;
    opzioni.secondiInattivita = 20;
    // The hostile users log in with the test password.
    RichiesteRegistrate richieste;
    richieste.risposte = {server_.Password()};
    RemoteHostSsh remoto(opzioni, &richieste);
    const QString host = server_.HostUtente(utente);
    if (annunciato) {
        remoto.Preannuncia(
            host,
            {{serie, copia}, {serie + QStringLiteral("-dopo"), copia + QStringLiteral("-dopo")}});
    }
    QElapsedTimer tempo;
    tempo.start();
    QString messaggio;
    try {
        QString uscita;
        remoto.FetchFile(host, serie, copia, uscita);
    } catch (const ErroreServer& errore) {
        messaggio = errore.Messaggio();
    }
    // Long before the silence limit: the lie itself ends the copy.
    QVERIFY2(tempo.elapsed() < 10000, qPrintable(QString::number(tempo.elapsed())));
    QVERIFY2(messaggio.contains(causa), qPrintable(messaggio));
    QVERIFY2(!messaggio.trimmed().endsWith(QLatin1Char(':')), qPrintable(messaggio));
    QCOMPARE(Leggi(copia), QByteArray("la copia di ieri"));
    QCOMPARE(Temporanei(locale_.path()), QStringList());
    QFile::remove(server_.Fixture() + QStringLiteral("/tmp/") + nome);
}

void TestServerOstile::primaRispostaTrattenutaNonFaCrescereLeRichieste() {
    // 32 MiB are 256 reads: with the first reply held back, the reads stop at the window past
    // it (64 of them) and the silence limit ends the copy, counted from the last byte that
    // moved the file forward, not from the last reply.
    const QString nome = QStringLiteral("ostile-trattenuto");
    Scrivi(server_.Fixture() + QStringLiteral("/tmp/") + nome, DatiCasuali(qint64{32} << 20));
    const QString registro = server_.TmpServer() + QStringLiteral("/.ostile-sftptrattiene");
    QFile::remove(registro);
    const QString copia = locale_.filePath(nome);
    OpzioniSsh opzioni = server_.OpzioniClient();
    opzioni.microsecondiServerVicino = 1000000;
    opzioni.secondiInattivita = 3;
    RichiesteRegistrate richieste;
    richieste.risposte = {server_.Password()};
    RemoteHostSsh remoto(opzioni, &richieste);
    QString messaggio;
    try {
        QString uscita;
        remoto.FetchFile(server_.HostUtente(QStringLiteral("sftptrattiene")),
                         QStringLiteral("/usr/orvena/tmp/") + nome, copia, uscita);
    } catch (const ErroreServer& errore) {
        messaggio = errore.Messaggio();
    }
    QVERIFY2(messaggio.contains(QStringLiteral("nessuna risposta utile")), qPrintable(messaggio));
    const int lette = Leggi(registro).toInt();
    QVERIFY2(lette > 0 && lette <= 64, qPrintable(QString::number(lette)));
    QVERIFY(!QFile::exists(copia));
    QCOMPARE(Temporanei(locale_.path()), QStringList());
    QFile::remove(registro);
    QFile::remove(server_.Fixture() + QStringLiteral("/tmp/") + nome);
}

QTEST_GUILESS_MAIN(TestServerOstile)
#include "test_server_ostile.moc"
