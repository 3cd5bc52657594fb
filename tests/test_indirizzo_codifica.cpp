// The -h address as OpenSSH's client reads it, the shell quoting and the server name encodings.
#include "server/CodificaNomi.h"
#include "server/IndirizzoServer.h"
#include "server/QuotaShell.h"
#include "supporto/ServerTest.h"

#include <QtTest>

class TestIndirizzoCodifica : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indirizzo_data();
    void indirizzo();
    void quotaRestituisceLaParolaIntatta_data();
    void quotaRestituisceLaParolaIntatta();
    void nomiLatin1TornanoAiLoroByte_data();
    void nomiLatin1TornanoAiLoroByte();
};

void TestIndirizzoCodifica::indirizzo_data() {
    QTest::addColumn<QString>("testo");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<QString>("utente");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("porta");
    QTest::newRow("solo host") << "128.0.0.1" << true << ""
                               << "128.0.0.1" << 0;
    QTest::newRow("utente e porta") << "orvena@server.lan:2222" << true << "orvena"
                                    << "server.lan" << 2222;
    QTest::newRow("ipv6 tra parentesi") << "[::1]:22" << true << ""
                                        << "::1" << 22;
    QTest::newRow("ipv6 nudo") << "fe80::1" << true << ""
                               << "fe80::1" << 0;
    QTest::newRow("utente con ipv6") << "u@[2001:db8::2]" << true << "u"
                                     << "2001:db8::2" << 0;
    QTest::newRow("porta non numerica") << "host:abc" << false << ""
                                        << "host" << 0;
    QTest::newRow("porta fuori campo") << "host:70000" << false << ""
                                       << "host" << 0;
    QTest::newRow("vuoto") << "" << false << ""
                           << "" << 0;
    QTest::newRow("opzione travestita") << "-oProxyCommand=x" << false << ""
                                        << "-oProxyCommand=x" << 0;
    QTest::newRow("utente vuoto") << "@host" << false << ""
                                  << "" << 0;
    QTest::newRow("parentesi non chiusa") << "[::1" << false << ""
                                          << "" << 0;
}

void TestIndirizzoCodifica::indirizzo() {
    QFETCH(QString, testo);
    const IndirizzoServer indirizzo = AnalizzaIndirizzo(testo);
    QTEST(indirizzo.valido, "valido");
    QTEST(indirizzo.utente, "utente");
    QTEST(indirizzo.host, "host");
    QTEST(indirizzo.porta, "porta");
}

void TestIndirizzoCodifica::quotaRestituisceLaParolaIntatta_data() {
    QTest::addColumn<QString>("parola");
    QTest::newRow("semplice") << "/usr/orvena/tmp/docrib";
    QTest::newRow("spazi") << "/usr/orvena/con spazio/a b";
    QTest::newRow("apici") << "l'archivio 'vero'";
    QTest::newRow("virgolette e dollaro") << "\"$HOME\" $(touch /tmp/x) `id`";
    QTest::newRow("separatori di comando") << ";touch /tmp/x | cat & ls && rm";
    QTest::newRow("a capo") << "riga1\nriga2";
    QTest::newRow("jolly e tilde") << "~/* ?[ab]";
    QTest::newRow("trattino") << "-rf";
    QTest::newRow("vuota") << "";
    QTest::newRow("non ascii") << "perché caffè";
}

void TestIndirizzoCodifica::quotaRestituisceLaParolaIntatta() {
    // The real POSIX shell reads the quoted word back as exactly one word, unchanged.
    QFETCH(QString, parola);
    const QByteArray uscita = EseguiLocale(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '[%s]' ") + QuotaPerShell(parola)});
    QCOMPARE(QString::fromUtf8(uscita), QLatin1Char('[') + parola + QLatin1Char(']'));
}

void TestIndirizzoCodifica::nomiLatin1TornanoAiLoroByte_data() {
    QTest::addColumn<QByteArray>("riga");
    QTest::addColumn<QString>("testo");
    QTest::newRow("ascii") << QByteArray("BON0001.txt") << "BON0001.txt";
    QTest::newRow("utf8") << QByteArray("perch\xc3\xa9.txt") << QString::fromUtf8("perché.txt");
    QTest::newRow("latin1") << QByteArray("caff\xe8.txt") << QString::fromUtf8("caffè.txt");
    QTest::newRow("cartella latin1") << QByteArray("citt\xe0/") << QString::fromUtf8("città/");
}

void TestIndirizzoCodifica::nomiLatin1TornanoAiLoroByte() {
    QFETCH(QByteArray, riga);
    const QString testo = DecodificaRigaServer(riga);
    QTEST(testo, "testo");
    QCOMPARE(CodificaPerServer(testo), riga);
    // Inside a longer path the name keeps its bytes, the rest is UTF-8.
    const QString percorso = QString::fromUtf8("/usr/orvena/perché/") + testo;
    QCOMPARE(CodificaPerServer(percorso), QByteArray("/usr/orvena/perch\xc3\xa9/") + riga);
}

QTEST_MAIN(TestIndirizzoCodifica)
#include "test_indirizzo_codifica.moc"
