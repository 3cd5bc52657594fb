// Documents announced before a transfer against the real OpenSSH server: the server works on
// the next ones ahead, yet they land one by one in their order, each checked, and a failure or a
// stop at one document leaves the later ones as they were, with nothing half-written.
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

namespace {

enum class Via { Vicino, Lontano, SenzaSftp };

Via ViaDaNome(const QString& nome) {
    return nome == QLatin1String("vicino")    ? Via::Vicino
           : nome == QLatin1String("lontano") ? Via::Lontano
                                              : Via::SenzaSftp;
}

const char* NomeVia(Via via) {
    switch (via) {
    case Via::Vicino:
        return "vicino";
    case Via::Lontano:
        return "lontano";
    case Via::SenzaSftp:
        return "senza SFTP";
    }
    return "";
}

struct Serie {
    QList<DocumentoPreannunciato> documenti;
    QList<QByteArray> dati;
};

} // namespace

class TestDocumentiAnnunciati : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void serieCopiataIdentica_data();
    void serieCopiataIdentica();
    void fallimentoAlDocumentoK_data();
    void fallimentoAlDocumentoK();
    void cksumDelServerPerLaSerie_data();
    void cksumDelServerPerLaSerie();
    void annullaAlDocumentoK_data();
    void annullaAlDocumentoK();
    void annuncioLasciatoAMeta_data();
    void annuncioLasciatoAMeta();
    void fermataNelGruppoScrittoInsieme_data();
    void fermataNelGruppoScrittoInsieme();
    void copiaConLOraDelServer_data();
    void copiaConLOraDelServer();

private:
    // Documents of the given sizes on the server (names with blanks, quotes and a newline among
    // them) and their destinations, each holding yesterday's copy.
    Serie CreaSerie(const QList<qint64>& dimensioni);
    std::unique_ptr<RemoteHostSsh> Remoto(Via via);
    QString HostPer(Via via) const {
        return via == Via::SenzaSftp ? server_.HostSenzaSftp() : server_.Host();
    }
    // Fetches documents [da, a) of the series as the window does: in order, the first failure
    // ends it. Returns the failure's message, empty when none.
    QString Copia(RemoteHost& remoto, const QString& host, const Serie& serie, qsizetype da,
                  qsizetype a, ErroreServer::Tipo* tipo = nullptr,
                  const AvanzamentoFetch& avanzamento = {});
    // Documents before k are the server's, the others still yesterday's; no temporary files.
    void VerificaFinoA(const Serie& serie, qsizetype k);

    AmbienteServer server_;
    std::unique_ptr<QTemporaryDir> locale_;
    RichiesteRegistrate richieste_;
};

void TestDocumentiAnnunciati::initTestCase() {
    QVERIFY(server_.Prepara());
}

void TestDocumentiAnnunciati::init() {
    locale_ = std::make_unique<QTemporaryDir>();
    QDir(server_.Fixture() + QStringLiteral("/annunciati")).removeRecursively();
}

void TestDocumentiAnnunciati::cleanup() {
    QDir(server_.Fixture() + QStringLiteral("/annunciati")).removeRecursively();
}

Serie TestDocumentiAnnunciati::CreaSerie(const QList<qint64>& dimensioni) {
    const QStringList nomi = {QStringLiteral("BON 0001.txt"), QStringLiteral("BON'0002.txt"),
                              QStringLiteral("BON$(touch x)3.txt"),
                              QStringLiteral("BON\n1 2 BON0004.txt"), QStringLiteral("-BON0005")};
    Serie serie;
    for (qsizetype i = 0; i < dimensioni.size(); ++i) {
        const QString nome =
            i < nomi.size() ? nomi[i] : QStringLiteral("BON%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        // Each document its own bytes: one landing under another's name would show.
        QByteArray dati = DatiCasuali(dimensioni[i] + i).mid(i);
        Scrivi(server_.Fixture() + QStringLiteral("/annunciati/") + nome, dati);
        const QString destinazione = locale_->filePath(QStringLiteral("copia%1").arg(i));
        Scrivi(destinazione, "la copia di ieri");
        serie.documenti.push_back({QStringLiteral("/usr/orvena/annunciati/") + nome, destinazione});
        serie.dati << dati;
    }
    return serie;
}

std::unique_ptr<RemoteHostSsh> TestDocumentiAnnunciati::Remoto(Via via) {
    OpzioniSsh opzioni = server_.OpzioniClient();
    // A far server: through the shell, whatever the real distance.
    opzioni.microsecondiServerVicino = via == Via::Lontano ? 0 : 1000000;
    richieste_.risposte = QStringList(20, server_.Password());
    return std::make_unique<RemoteHostSsh>(opzioni, &richieste_);
}

QString TestDocumentiAnnunciati::Copia(RemoteHost& remoto, const QString& host, const Serie& serie,
                                       qsizetype da, qsizetype a, ErroreServer::Tipo* tipo,
                                       const AvanzamentoFetch& avanzamento) {
    for (qsizetype i = da; i < a; ++i) {
        QString uscita;
        try {
            remoto.FetchFile(host, serie.documenti[i].percorsoServer,
                             serie.documenti[i].percorsoLocale, uscita, avanzamento);
        } catch (const ErroreServer& errore) {
            if (tipo) {
                *tipo = errore.TipoErrore();
            }
            return errore.Messaggio();
        }
    }
    return {};
}

void TestDocumentiAnnunciati::VerificaFinoA(const Serie& serie, qsizetype k) {
    for (qsizetype i = 0; i < serie.documenti.size(); ++i) {
        const QByteArray atteso = i < k ? serie.dati[i] : QByteArray("la copia di ieri");
        QVERIFY2(Leggi(serie.documenti[i].percorsoLocale) == atteso,
                 qPrintable(QStringLiteral("documento %1").arg(i)));
    }
    QCOMPARE(Temporanei(locale_->path()), QStringList());
}

void TestDocumentiAnnunciati::serieCopiataIdentica_data() {
    QTest::addColumn<QString>("nomeVia");
    for (const Via via : {Via::Vicino, Via::Lontano, Via::SenzaSftp}) {
        QTest::newRow(NomeVia(via)) << QString::fromLatin1(NomeVia(via));
    }
}

void TestDocumentiAnnunciati::serieCopiataIdentica() {
    QFETCH(QString, nomeVia);
    const Via via = ViaDaNome(nomeVia);
    // Empty, small, one read, one byte over, the largest taken ahead and one byte over it,
    // one over the shell's limit, then many small ones.
    QList<qint64> dimensioni = {
        0, 100, 64 * 1024, 64 * 1024 + 1, 256 * 1024, 256 * 1024 + 1, 1024 * 1024 + 1};
    for (int i = 0; i < 40; ++i) {
        dimensioni << 8 * 1024;
    }
    const Serie serie = CreaSerie(dimensioni);
    const auto remoto = Remoto(via);
    const QString host = HostPer(via);
    remoto->Preannuncia(host, serie.documenti);
    qint64 fatti = -1;
    qint64 totale = -1;
    QCOMPARE(Copia(*remoto, host, serie, 0, serie.documenti.size(), nullptr,
                   [&](qint64 f, qint64 t) {
                       fatti = f;
                       totale = t;
                       return true;
                   }),
             QString());
    VerificaFinoA(serie, serie.documenti.size());
    // The last word of each fetch is its whole size.
    QCOMPARE(fatti, serie.dati.last().size());
    QCOMPARE(totale, serie.dati.last().size());
    // Nothing of the series stays on the server's side: the connection serves what follows.
    remoto->RunCommand(host, QStringLiteral("true"));
}

void TestDocumentiAnnunciati::fallimentoAlDocumentoK_data() {
    QTest::addColumn<QString>("nomeVia");
    QTest::addColumn<QString>("percorsoK");
    QTest::addColumn<QString>("causa");
    for (const Via via : {Via::Vicino, Via::Lontano}) {
        QTest::addRow("file mancante, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << "/usr/orvena/annunciati/non-esiste"
            << "il file non esiste";
        QTest::addRow("cartella, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << "/usr/orvena/DOCBON/750/"
            << "è una cartella";
        // Never opened: the server's open, and its cksum, would wait for a writer.
        QTest::addRow("FIFO, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << "/usr/orvena/annunciati/fifo"
            << "non è un file normale";
        QTest::addRow("illeggibile, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << "/proc/1/mem"
            << "";
    }
}

void TestDocumentiAnnunciati::fallimentoAlDocumentoK() {
    QFETCH(QString, nomeVia);
    const Via via = ViaDaNome(nomeVia);
    QFETCH(QString, percorsoK);
    QFETCH(QString, causa);
    Serie serie = CreaSerie(QList<qint64>(20, 4096));
    QVERIFY(
        ::mkfifo(
            QFile::encodeName(server_.Fixture() + QStringLiteral("/annunciati/fifo")).constData(),
            0644) == 0);
    const qsizetype k = 7;
    serie.documenti[k].percorsoServer = percorsoK;
    serie.dati[k] = "la copia di ieri";
    const auto remoto = Remoto(via);
    const QString host = HostPer(via);
    remoto->Preannuncia(host, serie.documenti);
    const QString errore = Copia(*remoto, host, serie, 0, serie.documenti.size());
    QVERIFY2(errore.contains(percorsoK) && errore.contains(causa), qPrintable(errore));
    // The window ends the transfer there: what went ahead for the later documents goes.
    remoto->Preannuncia(host, {});
    VerificaFinoA(serie, k);
    // The same connection takes the rest afterwards, with no announcement.
    QCOMPARE(Copia(*remoto, host, serie, k + 1, serie.documenti.size()), QString());
    for (qsizetype i = k + 1; i < serie.documenti.size(); ++i) {
        QCOMPARE(Leggi(serie.documenti[i].percorsoLocale), serie.dati[i]);
    }
}

void TestDocumentiAnnunciati::cksumDelServerPerLaSerie_data() {
    QTest::addColumn<QString>("nomeVia");
    QTest::addColumn<QString>("cksum");
    QTest::addColumn<bool>("accettata");
    // One process for many documents answers with a line each; a line for every name with a
    // CRC that is not the file's, or lines that name nothing, refuse the first document. With
    // no cksum on the server the size and time checks stay.
    for (const Via via : {Via::Vicino, Via::Lontano}) {
        QTest::addRow("CRC diverso, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via))
            << "for f; do [ \"$f\" = -- ] || echo \"12345 4096 $f\"; done; "
               "[ $# -gt 1 ] || echo 12345 4096"
            << false;
        QTest::addRow("righe senza nomi, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << "echo 12345 4096" << false;
        QTest::addRow("senza cksum, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << "exit 127" << true;
    }
}

void TestDocumentiAnnunciati::cksumDelServerPerLaSerie() {
    QFETCH(QString, nomeVia);
    const Via via = ViaDaNome(nomeVia);
    QFETCH(QString, cksum);
    QFETCH(bool, accettata);
    // The first larger than what goes ahead of its turn: it comes the usual way, checked against
    // the cksum of its group all the same.
    QList<qint64> dimensioni(10, 4096);
    dimensioni.first() = 300000;
    const Serie serie = CreaSerie(dimensioni);
    const auto remoto = Remoto(via);
    const QString host = HostPer(via);
    // /usr/local/bin comes first in the server's PATH.
    remoto->RunCommand(host, QStringLiteral("printf '#!/bin/sh\\n%1\\n' > /usr/local/bin/cksum && "
                                            "chmod 755 /usr/local/bin/cksum")
                                 .arg(QString(cksum)
                                          .replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                                          .replace(QLatin1Char('%'), QStringLiteral("%%"))
                                          .replace(QLatin1Char('\''), QStringLiteral("'\\''"))));
    remoto->Preannuncia(host, serie.documenti);
    const QString errore = Copia(*remoto, host, serie, 0, serie.documenti.size());
    remoto->Preannuncia(host, {});
    remoto->RunCommand(host, QStringLiteral("rm -f /usr/local/bin/cksum"));
    if (accettata) {
        QCOMPARE(errore, QString());
        VerificaFinoA(serie, serie.documenti.size());
    } else {
        QVERIFY2(errore.contains(QStringLiteral("il documento è cambiato sul server")),
                 qPrintable(errore));
        QVERIFY2(errore.contains(serie.documenti.first().percorsoServer), qPrintable(errore));
        VerificaFinoA(serie, 0);
    }
}

void TestDocumentiAnnunciati::annullaAlDocumentoK_data() {
    QTest::addColumn<QString>("nomeVia");
    for (const Via via : {Via::Vicino, Via::Lontano, Via::SenzaSftp}) {
        QTest::newRow(NomeVia(via)) << QString::fromLatin1(NomeVia(via));
    }
}

void TestDocumentiAnnunciati::annullaAlDocumentoK() {
    QFETCH(QString, nomeVia);
    const Via via = ViaDaNome(nomeVia);
    const Serie serie = CreaSerie(QList<qint64>(30, 20000));
    const auto remoto = Remoto(via);
    const QString host = HostPer(via);
    remoto->Preannuncia(host, serie.documenti);
    const qsizetype k = 12;
    QCOMPARE(Copia(*remoto, host, serie, 0, k), QString());
    // The user stops the transfer within document k.
    ErroreServer::Tipo tipo = ErroreServer::Tipo::Operazione;
    const QString errore = Copia(*remoto, host, serie, k, serie.documenti.size(), &tipo,
                                 [](qint64, qint64) { return false; });
    QVERIFY2(!errore.isEmpty(), "la copia doveva fermarsi");
    QCOMPARE(tipo, ErroreServer::Tipo::Annullato);
    remoto->Preannuncia(host, {});
    VerificaFinoA(serie, k);
    // Nothing of what went ahead confuses the next fetches.
    QCOMPARE(Copia(*remoto, host, serie, k, serie.documenti.size()), QString());
    VerificaFinoA(serie, serie.documenti.size());
}

void TestDocumentiAnnunciati::annuncioLasciatoAMeta_data() {
    QTest::addColumn<QString>("nomeVia");
    QTest::addColumn<bool>("conComando");
    for (const Via via : {Via::Vicino, Via::Lontano}) {
        QTest::addRow("un altro file, %s", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << false;
        QTest::addRow("un comando, %s", NomeVia(via)) << QString::fromLatin1(NomeVia(via)) << true;
    }
}

void TestDocumentiAnnunciati::annuncioLasciatoAMeta() {
    QFETCH(QString, nomeVia);
    const Via via = ViaDaNome(nomeVia);
    QFETCH(bool, conComando);
    const Serie serie = CreaSerie(QList<qint64>(24, 30000));
    const auto remoto = Remoto(via);
    const QString host = HostPer(via);
    remoto->Preannuncia(host, serie.documenti);
    QCOMPARE(Copia(*remoto, host, serie, 0, 3), QString());
    // Something else than the next announced document: what went ahead is dropped, and that
    // call and the later fetches get exactly what they ask for.
    const QString altro = locale_->filePath(QStringLiteral("altro"));
    if (conComando) {
        remoto->RunCommand(host, QStringLiteral("cp /usr/orvena/tmp/docrib /usr/orvena/annunciati/"
                                                "copia-docrib"));
        QCOMPARE(Leggi(server_.Fixture() + QStringLiteral("/annunciati/copia-docrib")),
                 QByteArray("tracciato riba attive\r\n"));
    } else {
        QString uscita;
        remoto->FetchFile(host, QStringLiteral("/usr/orvena/tmp/docrib"), altro, uscita);
        QCOMPARE(Leggi(altro), QByteArray("tracciato riba attive\r\n"));
    }
    QCOMPARE(Copia(*remoto, host, serie, 3, serie.documenti.size()), QString());
    VerificaFinoA(serie, serie.documenti.size());
}

void TestDocumentiAnnunciati::fermataNelGruppoScrittoInsieme_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("annullata"); // a stop by the user, else a failure
    // The documents that are in when one's turn comes are written and flushed together (up to
    // 16 ahead): k the first of such a group, one inside it, its last, the first of the next,
    // and the last of the series.
    for (const int k : {0, 7, 15, 16, 39}) {
        QTest::addRow("fallimento al documento %d", k) << k << false;
        QTest::addRow("annullo al documento %d", k) << k << true;
    }
}

void TestDocumentiAnnunciati::fermataNelGruppoScrittoInsieme() {
    QFETCH(int, k);
    QFETCH(bool, annullata);
    Serie serie = CreaSerie(QList<qint64>(40, 4096));
    if (!annullata) {
        serie.documenti[k].percorsoServer = QStringLiteral("/usr/orvena/annunciati/non-esiste");
        serie.dati[k] = "la copia di ieri";
    }
    const auto remoto = Remoto(Via::Vicino);
    const QString host = HostPer(Via::Vicino);
    remoto->Preannuncia(host, serie.documenti);
    QCOMPARE(Copia(*remoto, host, serie, 0, k), QString());
    const QString errore = Copia(*remoto, host, serie, k, serie.documenti.size(), nullptr,
                                 [&](qint64, qint64) { return !annullata; });
    QVERIFY2(!errore.isEmpty(), "la copia doveva fermarsi al documento k");
    remoto->Preannuncia(host, {});
    // Every document before k whole, none from k on, and none of the group's temporary files.
    VerificaFinoA(serie, k);
}

void TestDocumentiAnnunciati::copiaConLOraDelServer_data() {
    QTest::addColumn<QString>("nomeVia");
    QTest::addColumn<bool>("annunciati");
    for (const Via via : {Via::Vicino, Via::Lontano, Via::SenzaSftp}) {
        QTest::addRow("%s, annunciati", NomeVia(via)) << QString::fromLatin1(NomeVia(via)) << true;
        QTest::addRow("%s, uno per uno", NomeVia(via))
            << QString::fromLatin1(NomeVia(via)) << false;
    }
}

void TestDocumentiAnnunciati::copiaConLOraDelServer() {
    QFETCH(QString, nomeVia);
    QFETCH(bool, annunciati);
    const Via via = ViaDaNome(nomeVia);
    // Small enough to go ahead of its turn, larger than that, larger than the shell takes, empty.
    const Serie serie = CreaSerie({100, 300 * 1024, 1024 * 1024 + 1, 0});
    QStringList sulServer;
    for (qsizetype i = 0; i < serie.documenti.size(); ++i) {
        sulServer << server_.Fixture() + serie.documenti[i].percorsoServer.mid(11);
        // Written by Orvena on other days, long before the copy.
        QFile file(sulServer.last());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime(QDate(2023, 5, 4), QTime(10, 20, 30)).addDays(i).addSecs(i),
                             QFileDevice::FileModificationTime));
    }
    const auto remoto = Remoto(via);
    const QString host = HostPer(via);
    if (annunciati) {
        remoto->Preannuncia(host, serie.documenti);
    }
    for (qsizetype i = 0; i < serie.documenti.size(); ++i) {
        QString uscita;
        remoto->FetchFile(host, serie.documenti[i].percorsoServer,
                          serie.documenti[i].percorsoLocale, uscita);
        const QDateTime tempoServer = QFileInfo(sulServer[i]).lastModified();
        // The copy keeps the server's time, as sftp -p does.
        QCOMPARE(QFileInfo(serie.documenti[i].percorsoLocale).lastModified(), tempoServer);
        // And the fetch tells the journal what landed: the system's own cksum says the same.
        const QList<QByteArray> cksum =
            EseguiLocale(QStringLiteral("cksum"), {sulServer[i]}).split(' ');
        const auto copiato = remoto->UltimaCopia(host);
        QVERIFY(copiato);
        QCOMPARE(copiato->dimensione, serie.dati[i].size());
        QCOMPARE(copiato->dimensione, cksum.value(1).toLongLong());
        QCOMPARE(copiato->crc, cksum.value(0).toUInt());
        QCOMPARE(copiato->modificaServer, tempoServer);
        QCOMPARE(copiato->indirizzo, QStringLiteral("127.0.0.1"));
    }
    // A failed fetch has nothing to tell.
    QString uscita;
    QVERIFY_THROWS_EXCEPTION(ErroreServer,
                             remoto->FetchFile(host, QStringLiteral("/usr/orvena/non/esiste"),
                                               locale_->filePath(QStringLiteral("x")), uscita));
    QVERIFY(!remoto->UltimaCopia(host));
}

QTEST_GUILESS_MAIN(TestDocumentiAnnunciati)
#include "test_documenti_annunciati.moc"
