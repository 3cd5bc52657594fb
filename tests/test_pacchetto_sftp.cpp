// The SFTP replies that a server sends, crafted byte by byte: whole ones are read as the
// protocol says, and every length that runs past its packet, every truncation, an unknown or
// repeated number and a read that brings more than it asked for are refused with a reason.
#include "server/sftp/PacchettoSftp.h"
#include "server/sftp/RichiesteSftp.h"

#include <QtTest>

namespace {
// Encodes v as four bytes, most significant first, as SFTP writes a uint32: 0x0102 gives 00 00 01
// 02.
QByteArray Intero(quint32 v) {
    QByteArray b;
    for (int i = 3; i >= 0; --i) {
        b += static_cast<char>((v >> (8 * i)) & 0xff);
    }
    return b;
}
// High word, then low word: (1 << 32) + 5 gives 00000001 00000005, as the read request below
// expects.
QByteArray Intero64(quint64 v) {
    return Intero(static_cast<quint32>(v >> 32)) + Intero(static_cast<quint32>(v));
}
// An SFTP string is its byte count as a four-byte number, then the bytes themselves.
QByteArray Stringa(const QByteArray& s) {
    return Intero(static_cast<quint32>(s.size())) + s;
}
// A reply from its type on, as LeggiRisposta takes it.
QByteArray Risposta(uchar tipo, quint32 id, const QByteArray& corpo) {
    return QByteArray(1, static_cast<char>(tipo)) + Intero(id) + corpo;
}
// Puts the four-byte length of type, id and body in front, so the result is a whole frame as it
// comes off the wire.
QByteArray ConLunghezza(const QByteArray& pacchetto) {
    return Intero(static_cast<quint32>(pacchetto.size())) + pacchetto;
}
// Size, permissions and times, as OpenSSH's server gives them.
QByteArray Attributi(quint64 dimensione, quint32 permessi, quint32 modifica) {
    // Flags 0x1, 0x4 and 0x8 announce size, permissions and the time pair, in that order; the pair
    // is access time then modification time, and both are set to modifica here.
    return Intero(0x1 | 0x4 | 0x8) + Intero64(dimensione) + Intero(permessi) + Intero(modifica) +
           Intero(modifica);
}
} // namespace

// Qt Test runs each slot in turn; every *_data slot fills a table, and the slot of the same name
// without the suffix runs once per row.
class TestPacchettoSftp : public QObject {
    Q_OBJECT

private slots:
    void risposteIntereLette();
    void risposteRotteRifiutateConMotivo_data();
    void risposteRotteRifiutateConMotivo();
    void cornice_data();
    void cornice();
    void rispostaPresaSoloPerLaSuaRichiesta_data();
    void rispostaPresaSoloPerLaSuaRichiesta();
    void richiesteComeLeVuoleIlProtocollo_data();
    void richiesteComeLeVuoleIlProtocollo();
    void causaInItaliano_data();
    void causaInItaliano();
};

// One well-formed reply of each type must parse; motivo is shared by all of them and is shown only
// when a parse fails.
void TestPacchettoSftp::risposteIntereLette() {
    QString motivo;
    const QByteArray pStato =
        Risposta(sftp::Status, 7, Intero(2) + Stringa("No such file") + Stringa("en"));
    const auto s = sftp::LeggiRisposta(pStato.constData(), pStato.size(), motivo);
    QVERIFY2(s, qPrintable(motivo));
    QCOMPARE(s->id, 7U);
    QCOMPARE(s->codice, sftp::fxNoSuchFile);
    QCOMPARE(s->testo, QStringLiteral("No such file"));

    // 5 << 32 leaves the low word zero, so the size reads back as 5 << 32 only if all eight bytes
    // are taken in order; 0100640 is octal, a regular file with rw-r-----.
    const QByteArray pAttributi =
        Risposta(sftp::Attrs, 8, Attributi(qint64{5} << 32, 0100640, 1700000000));
    const auto a = sftp::LeggiRisposta(pAttributi.constData(), pAttributi.size(), motivo);
    QVERIFY2(a, qPrintable(motivo));
    QCOMPARE(*a->attributi.dimensione, quint64{5} << 32);
    QCOMPARE(*a->attributi.permessi, 0100640U);
    QCOMPARE(*a->attributi.modifica, 1700000000U);

    const QByteArray pDati = Risposta(sftp::Data, 9, Stringa("abc"));
    const auto d = sftp::LeggiRisposta(pDati.constData(), pDati.size(), motivo);
    QVERIFY2(d, qPrintable(motivo));
    QCOMPARE(QByteArray(d->dati, d->quanti), QByteArray("abc"));

    // A Name reply with one entry: the file name, the long listing text, and attributes whose
    // flags are 0; only the short name ends up in nomi.
    const QByteArray pNome =
        Risposta(sftp::Name, 10, Intero(1) + Stringa("/tmp") + Stringa("drwx /tmp") + Intero(0));
    const auto n = sftp::LeggiRisposta(pNome.constData(), pNome.size(), motivo);
    QVERIFY2(n, qPrintable(motivo));
    QCOMPARE(n->nomi, QList<QByteArray>{"/tmp"});

    const QByteArray pHandle = Risposta(sftp::Handle, 11, Stringa("h"));
    const auto h = sftp::LeggiRisposta(pHandle.constData(), pHandle.size(), motivo);
    QVERIFY2(h, qPrintable(motivo));
    QCOMPARE(h->handle, QByteArray("h"));

    // A Version reply carries no request number, so it is built by hand: the type, then version 3.
    const QByteArray pVersione = QByteArray(1, static_cast<char>(sftp::Version)) + Intero(3);
    const auto v = sftp::LeggiRisposta(pVersione.constData(), pVersione.size(), motivo);
    QVERIFY2(v, qPrintable(motivo));
    QCOMPARE(v->versione, 3U);
}

// The motivo column is a piece that the refusal's reason must contain, not the whole reason.
void TestPacchettoSftp::risposteRotteRifiutateConMotivo_data() {
    QTest::addColumn<QByteArray>("pacchetto");
    QTest::addColumn<QString>("motivo"); // a piece of the reason

    QTest::newRow("solo il tipo") << QByteArray(1, static_cast<char>(sftp::Status))
                                  << "numero della richiesta";
    QTest::newRow("stato senza codice") << Risposta(sftp::Status, 1, {}) << "codice";
    // Status code 4, then a message said to be 1000 bytes long, with only five bytes after it.
    QTest::newRow("messaggio più lungo del pacchetto")
        << Risposta(sftp::Status, 1, Intero(4) + Intero(1000) + "breve") << "messaggio";
    // The largest length a uint32 can hold, where adding it to the read position could overflow;
    // it must still be refused.
    QTest::newRow("messaggio lungo 2^32-1")
        << Risposta(sftp::Status, 1, Intero(4) + Intero(0xffffffffU)) << "messaggio";
    QTest::newRow("handle più lungo del pacchetto")
        << Risposta(sftp::Handle, 1, Intero(300) + "h") << "handle";
    // An empty handle is refused, and so is one of 257 bytes on the next row; "h" above, one byte
    // long, is accepted.
    QTest::newRow("handle vuoto") << Risposta(sftp::Handle, 1, Stringa({})) << "handle";
    QTest::newRow("handle oltre 256 byte")
        << Risposta(sftp::Handle, 1, Stringa(QByteArray(257, 'h'))) << "handle";
    QTest::newRow("dati più lunghi del pacchetto")
        << Risposta(sftp::Data, 1, Intero(131072) + "abc") << "dati";
    // Two bytes stand where the four-byte length of the data belongs.
    QTest::newRow("dati troncati") << Risposta(sftp::Data, 1, QByteArray("\0\0", 2)) << "dati";
    // The flags announce a size, but only four of its eight bytes follow.
    QTest::newRow("dimensione troncata")
        << Risposta(sftp::Attrs, 1, Intero(0x1) + Intero(0)) << "dimensione";
    QTest::newRow("permessi mancanti") << Risposta(sftp::Attrs, 1, Intero(0x4)) << "permessi";
    // 0x80000000 is the flag for extensions; the count 0x10000000 that follows is far more than
    // the empty rest of the packet can hold.
    QTest::newRow("estensioni oltre il pacchetto")
        << Risposta(sftp::Attrs, 1, Intero(0x80000000U) + Intero(0x10000000)) << "estensioni";
    // One extension: its name "a" is whole, but its data claims 9 bytes and none follow.
    QTest::newRow("estensione troncata")
        << Risposta(sftp::Attrs, 1, Intero(0x80000000U) + Intero(1) + Stringa("a") + Intero(9))
        << "estensione";
    QTest::newRow("nomi oltre il pacchetto")
        << Risposta(sftp::Name, 1, Intero(0x7fffffff) + Stringa("/tmp")) << "nomi";
    // One name whose length of 50 covers only the 10 bytes present.
    QTest::newRow("nome troncato")
        << Risposta(sftp::Name, 1, Intero(1) + Intero(50) + QByteArray(10, 'x')) << "nome";
    QTest::newRow("tipo sconosciuto") << Risposta(200, 1, {}) << "sconosciuto";
    // Version 3 is accepted in risposteIntereLette; version 2 is refused here.
    QTest::newRow("versione 2") << QByteArray(1, static_cast<char>(sftp::Version)) + Intero(2)
                                << "versione";
}

// Every row must give no reply at all, and a reason that contains the expected piece.
void TestPacchettoSftp::risposteRotteRifiutateConMotivo() {
    QFETCH(QByteArray, pacchetto);
    QFETCH(QString, motivo);
    QString perche;
    const auto risposta = sftp::LeggiRisposta(pacchetto.constData(), pacchetto.size(), perche);
    QVERIFY(!risposta);
    QVERIFY2(perche.contains(motivo), qPrintable(perche));
}

void TestPacchettoSftp::cornice_data() {
    QTest::addColumn<QByteArray>("arrivati");
    QTest::addColumn<int>("esito");
    QTest::addColumn<qsizetype>("lunghezza");
    // 4 bytes of length, 1 of type, 4 of id, 4 of string length and 3 of data make 16; lunghezza
    // counts the length prefix too, so a whole frame measures 16.
    const QByteArray intera = ConLunghezza(Risposta(sftp::Data, 1, Stringa("abc")));
    // The outcomes are stored as int, so the table column needs no registered enum type.
    const auto intero = static_cast<int>(sftp::Cornice::Esito::Intero);
    const auto incompleto = static_cast<int>(sftp::Cornice::Esito::Incompleto);
    const auto rotto = static_cast<int>(sftp::Cornice::Esito::Rotto);
    // As long as a frame is incomplete, lunghezza stays 0; only a whole frame reports its size.
    QTest::newRow("nulla") << QByteArray() << incompleto << qsizetype{0};
    QTest::newRow("metà della lunghezza") << intera.left(2) << incompleto << qsizetype{0};
    QTest::newRow("manca un byte") << intera.chopped(1) << incompleto << qsizetype{0};
    QTest::newRow("intera") << intera << intero << intera.size();
    // Six bytes of the next frame follow the first; only the first frame's 16 bytes are measured.
    QTest::newRow("intera e l'inizio della prossima")
        << intera + intera.left(6) << intero << intera.size();
    // A length of 4 cannot hold a type byte and a four-byte number, so it is broken even though
    // all four bytes arrived.
    QTest::newRow("lunghezza 4") << Intero(4) + QByteArray(4, 'x') << rotto << qsizetype{0};
    // Only the four-byte prefix has arrived, yet the frame is already broken: the length alone
    // decides once it goes past the maximum.
    QTest::newRow("un byte oltre il massimo")
        << Intero(sftp::pacchettoMassimo + 1) << rotto << qsizetype{0};
    QTest::newRow("lunghezza 2^32-1") << Intero(0xffffffffU) << rotto << qsizetype{0};
}

void TestPacchettoSftp::cornice() {
    QFETCH(QByteArray, arrivati);
    QFETCH(int, esito);
    QFETCH(qsizetype, lunghezza);
    const sftp::Cornice c =
        sftp::MisuraPacchetto(arrivati.constData(), arrivati.size(), sftp::pacchettoMassimo);
    QCOMPARE(static_cast<int>(c.esito), esito);
    QCOMPARE(c.lunghezza, lunghezza);
    // A reason is given exactly when the outcome is Rotto.
    QCOMPARE(c.motivo.isEmpty(), c.esito != sftp::Cornice::Esito::Rotto);
}

void TestPacchettoSftp::rispostaPresaSoloPerLaSuaRichiesta_data() {
    QTest::addColumn<QByteArray>("pacchetto");
    QTest::addColumn<bool>("presa");
    // Requests 1 (stat), 2 (read of 4 bytes) and 3 (close) wait; 2 was answered once already.
    QTest::newRow("attributi allo stat") << Risposta(sftp::Attrs, 1, Intero(0)) << true;
    QTest::newRow("stato al close") << Risposta(sftp::Status, 3, Intero(0)) << true;
    // Request number 99 was never handed out.
    QTest::newRow("numero mai dato") << Risposta(sftp::Status, 99, Intero(0)) << false;
    // Request 2 was settled by the first Data reply, so a second answer to it is refused.
    QTest::newRow("numero già risposto") << Risposta(sftp::Data, 2, Stringa("ab")) << false;
    // Request 1 exists, but a Handle reply is not taken for a stat.
    QTest::newRow("handle allo stat") << Risposta(sftp::Handle, 1, Stringa("h")) << false;
    QTest::newRow("dati al close") << Risposta(sftp::Data, 3, Stringa("ab")) << false;
}

// Numbers are handed out from 1, one per Nuova; after request 2 is settled, two requests wait, so
// an accepted reply leaves one and a refused reply leaves both waiting.
void TestPacchettoSftp::rispostaPresaSoloPerLaSuaRichiesta() {
    QFETCH(QByteArray, pacchetto);
    QFETCH(bool, presa);
    RichiesteSftp richieste;
    RichiesteSftp::Richiesta stat;
    stat.tipo = sftp::Stat;
    RichiesteSftp::Richiesta lettura;
    lettura.tipo = sftp::Read;
    lettura.lunghezza = 4;
    RichiesteSftp::Richiesta chiusura;
    chiusura.tipo = sftp::Close;
    QCOMPARE(richieste.Nuova(stat), 1U);
    QCOMPARE(richieste.Nuova(lettura), 2U);
    QCOMPARE(richieste.Nuova(chiusura), 3U);
    QString motivo;
    const QByteArray prima = Risposta(sftp::Data, 2, Stringa("abcd"));
    // Exactly the 4 bytes that the read asked for settle request 2.
    QVERIFY(
        richieste.Prendi(*sftp::LeggiRisposta(prima.constData(), prima.size(), motivo), motivo));

    const auto risposta = sftp::LeggiRisposta(pacchetto.constData(), pacchetto.size(), motivo);
    QVERIFY2(risposta, qPrintable(motivo));
    QString perche;
    QCOMPARE(richieste.Prendi(*risposta, perche).has_value(), presa);
    // A reason is given exactly when the reply is refused.
    QCOMPARE(perche.isEmpty(), presa);
    QCOMPARE(richieste.Quante(), presa ? 1 : 2);
}

void TestPacchettoSftp::richiesteComeLeVuoleIlProtocollo_data() {
    QTest::addColumn<QByteArray>("pacchetto");
    QTest::addColumn<QByteArray>("atteso");
    // Length, type, id, then the fields of each request, as the protocol's version 3 has them.
    QTest::newRow("init") << sftp::RichiestaInit() << QByteArray::fromHex("000000050100000003");
    // 0x0b is 11: 1 byte of type 0x11, 4 of id, 4 of string length and the 2 bytes of "/a".
    QTest::newRow("stat") << sftp::RichiestaPercorso(sftp::Stat, 7, "/a")
                          << QByteArray::fromHex("0000000b11000000070000000"
                                                 "22f61");
    // 0x12 is 18: type 3, id 1, the string "f" in 5 bytes, open flags 1 for reading, then
    // attributes with flags 0.
    QTest::newRow("open in lettura")
        << sftp::RichiestaOpen(1, "f")
        << QByteArray::fromHex("00000012030000000100000001660000000100000000");
    // The offset is written as 00000001 00000005, and 131072 as 00020000; 1 + 4 + 5 + 8 + 4 gives
    // the length 0x16, which is 22.
    QTest::newRow("read oltre 4 GiB")
        << sftp::RichiestaRead(2, "h", (quint64{1} << 32) + 5, 131072)
        << QByteArray::fromHex("00000016050000000200000001680000000100000005"
                               "00020000");
    // 0x0b is 11: type 4, id 3, then "hh" as a six-byte string.
    QTest::newRow("close") << sftp::RichiestaHandle(sftp::Close, 3, "hh")
                           << QByteArray::fromHex("0000000b040000000300000002"
                                                  "6868");
}

void TestPacchettoSftp::richiesteComeLeVuoleIlProtocollo() {
    QFETCH(QByteArray, pacchetto);
    QFETCH(QByteArray, atteso);
    // The comparison is done in hex, so a failure prints bytes that can be read.
    QCOMPARE(pacchetto.toHex(), atteso.toHex());
    // The length in front counts exactly what follows it.
    const sftp::Cornice c =
        sftp::MisuraPacchetto(pacchetto.constData(), pacchetto.size(), sftp::pacchettoMassimo);
    // MisuraPacchetto counts the length prefix too, so a well-built request measures its whole
    // size.
    QCOMPARE(c.lunghezza, pacchetto.size());
}

// The server's text is added in «» only when it is not empty; unknown codes are reported by their
// number, and NoSuchPath, like NoSuchFile, reads as a missing file.
void TestPacchettoSftp::causaInItaliano_data() {
    QTest::addColumn<quint32>("codice");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("causa");
    QTest::newRow("fine del file") << sftp::fxEof << ""
                                   << "il file è finito prima del previsto";
    QTest::newRow("file mancante") << sftp::fxNoSuchFile << "No such file"
                                   << "il file non esiste (il server dice: «No such file»)";
    QTest::newRow("percorso mancante") << sftp::fxNoSuchPath << ""
                                       << "il file non esiste";
    QTest::newRow("permesso negato")
        << sftp::fxPermissionDenied << "Permission denied"
        << "permesso negato dal server (il server dice: «Permission denied»)";
    QTest::newRow("fallimento") << sftp::fxFailure << "Failure"
                                << "il server non ha potuto eseguire l'operazione (il server "
                                   "dice: «Failure»)";
    QTest::newRow("messaggio non capito") << sftp::fxBadMessage << ""
                                          << "il server non ha capito la richiesta";
    QTest::newRow("senza connessione") << sftp::fxNoConnection << ""
                                       << "la connessione con il server si è interrotta";
    QTest::newRow("connessione persa") << sftp::fxConnectionLost << ""
                                       << "la connessione con il server si è interrotta";
    QTest::newRow("operazione non supportata")
        << sftp::fxOpUnsupported << "Operation unsupported"
        << "il server non sa eseguire l'operazione (il server dice: «Operation unsupported»)";
    QTest::newRow("codice sconosciuto") << quint32{42} << ""
                                        << "il server ha rifiutato l'operazione (codice SFTP 42)";
}

void TestPacchettoSftp::causaInItaliano() {
    // The server's words (English as a rule) never stand for the cause: only as a detail after
    // the Italian one.
    QFETCH(quint32, codice);
    QFETCH(QString, testo);
    // QTEST compares the result directly with the causa column of the current row.
    QTEST(sftp::CausaStato(codice, testo), "causa");
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestPacchettoSftp)
#include "test_pacchetto_sftp.moc"
