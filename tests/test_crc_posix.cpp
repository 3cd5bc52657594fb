// The copy's checksum against the system's own cksum, over the same bytes given in pieces of
// every kind: the folded way for long pieces, the tables for short ones and the ends.
#include "server/pc/CrcPosix.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

class TestCrcPosix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comeCksum_data();
    void comeCksum();
};

void TestCrcPosix::comeCksum_data() {
    QTest::addColumn<int>("dimensione");
    QTest::addColumn<int>("pezzo");
    // Around the sizes where the way of computing changes (blocks of 16 bytes, groups of four,
    // the least that is folded), and a reply's worth given whole and in odd pieces.
    for (const int dimensione : {0, 1, 7, 255, 256, 257, 271, 319, 320, 4099, 65536 + 13}) {
        QTest::addRow("%d byte, tutti insieme", dimensione) << dimensione << dimensione;
    }
    for (const int pezzo : {1, 3, 17, 255, 256, 300, 4096 + 5}) {
        QTest::addRow("65549 byte, pezzi da %d", pezzo) << 65536 + 13 << pezzo;
    }
}

void TestCrcPosix::comeCksum() {
    QFETCH(int, dimensione);
    QFETCH(int, pezzo);
    const QString cksum = QStandardPaths::findExecutable(QStringLiteral("cksum"));
    if (cksum.isEmpty()) {
        QSKIP("cksum non c'è su questo sistema");
    }
    QByteArray dati(dimensione, Qt::Uninitialized);
    QRandomGenerator generatore(static_cast<quint32>(dimensione * 31 + pezzo));
    for (char& c : dati) {
        c = static_cast<char>(generatore.generate());
    }
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(dati), qint64{dimensione});
    file.close();
    QProcess processo;
    processo.start(cksum, {file.fileName()});
    QVERIFY(processo.waitForFinished());
    const QList<QByteArray> campi = processo.readAllStandardOutput().split(' ');
    QVERIFY(campi.size() >= 2);

    CrcPosix crc;
    for (qsizetype inizio = 0; inizio < dati.size(); inizio += pezzo) {
        crc.Aggiungi(dati.constData() + inizio, std::min<qsizetype>(pezzo, dati.size() - inizio));
    }
    QCOMPARE(crc.Lunghezza(), qint64{dimensione});
    QCOMPARE(crc.Valore(), campi[0].toUInt());
    QCOMPARE(campi[1].toLongLong(), qint64{dimensione});
}

QTEST_GUILESS_MAIN(TestCrcPosix)
#include "test_crc_posix.moc"
