// The scripts that the program writes to the server's shell, run here by the system's own
// POSIX shell on real files, and the parsers of their answers on crafted lines: a fetch frames
// exactly the file's bytes, says why no bytes come, and a group's cksum lines go to the right
// files whatever their names.
#include "server/pc/CrcPosix.h"
#include "server/ssh/ScriptShell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Header and end markers handed to the scripts and searched for in the shell's output.
const QByteArray intestazione = "__FILE_1_prova__";
const QByteArray fine = "__END_2_prova__";

// Runs a script through the system shell, fed on standard input with -s; closing the write channel
// gives the shell its end of input, and only standard output comes back. After 10 s the shell is
// killed and a fixed text returned instead, so a hanging script fails its checks rather than the
// whole run.
QByteArray Shell(const QByteArray& script) {
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-s")});
    sh.write(script);
    sh.closeWriteChannel();
    if (!sh.waitForFinished(10000)) {
        sh.kill();
        sh.waitForFinished();
        return "TEMPO SCADUTO";
    }
    return sh.readAllStandardOutput();
}

// The line that follows a marker, and what came before the marker.
QByteArray DopoMarcatore(const QByteArray& uscita, const QByteArray& marcatore,
                         QByteArray* prima = nullptr) {
    // The marker counts only right after a newline, so it must begin a line. For output
    // 'abc\n__END__0\n' and marker '__END__', dove is 3, prima is 'abc' without the newline,
    // inizio is 3 + 1 + 7 = 11 and the result is '0'.
    const qsizetype dove = uscita.indexOf('\n' + marcatore);
    if (dove < 0) {
        return "MANCA";
    }
    if (prima) {
        *prima = uscita.left(dove);
    }
    const qsizetype inizio = dove + 1 + marcatore.size();
    return uscita.mid(inizio, uscita.indexOf('\n', inizio) - inizio);
}

quint32 Crc(const QByteArray& dati) {
    CrcPosix crc;
    crc.Aggiungi(dati.constData(), dati.size());
    return crc.Valore();
}

// QVERIFY returns only from this helper on failure; the calling test goes on.
void Scrivi(const QString& percorso, const QByteArray& dati) {
    QFile file(percorso);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(dati);
}
} // namespace

class TestScriptShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scaricaIncorniciaIlFile_data();
    void scaricaIncorniciaIlFile();
    void scaricaDiceIlPerche_data();
    void scaricaDiceIlPerche();
    void comandoFallitoFermaLaScarica();
    void comandoConNulRifiutato();
    void cksumGruppoSuFileVeri();
    void letturaCksumGruppo_data();
    void letturaCksumGruppo();
    void testata_data();
    void testata();
    void oraDallaTestata_data();
    void oraDallaTestata();
    void modoDaLs_data();
    void modoDaLs();

private:
    // One folder for the whole run: files and folders made by earlier rows are still there in
    // later ones.
    QTemporaryDir cartella_;
};

void TestScriptShell::initTestCase() {
    QVERIFY(cartella_.isValid());
}

// Rows mix contents that look like shell output (a NUL, a line like an end marker, no final
// newline) with names a shell would split, expand or read as an option; mode 06754 adds the
// set-user-ID and set-group-ID bits, and 'al limite' is exactly the 1000-byte limit passed to
// Scarica.
void TestScriptShell::scaricaIncorniciaIlFile_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QByteArray>("dati");
    QTest::addColumn<int>("permessi");
    // Bytes that look like the shell's own output, and names that a shell would read.
    QTest::newRow("vuoto") << "vuoto" << QByteArray() << 0644;
    // The size 17 keeps the NUL and everything after it, which a plain C string would cut off.
    QTest::newRow("righe e NUL") << "righe" << QByteArray("a\n\0b\n__END_2_x__\n", 17) << 0640;
    QTest::newRow("senza a capo finale") << "fine" << QByteArray("abc") << 0600;
    QTest::newRow("spazi e apici") << "un 'nome' \"doppio\"" << QByteArray("x") << 0644;
    // Were the name expanded, the shell would create PRESO in its working directory, which the
    // test checks at its end.
    QTest::newRow("sostituzione") << "$(touch PRESO)" << QByteArray("y") << 0644;
    QTest::newRow("a capo") << "riga\nnuova" << QByteArray("z") << 0644;
    QTest::newRow("trattino") << "-n" << QByteArray("w") << 0755;
    QTest::newRow("speciali") << "bit" << QByteArray("v") << 06754;
    QTest::newRow("al limite") << "limite" << QByteArray(1000, 'l') << 0644;
}

void TestScriptShell::scaricaIncorniciaIlFile() {
    QFETCH(QString, nome);
    QFETCH(QByteArray, dati);
    QFETCH(int, permessi);
    const QString percorso = cartella_.filePath(nome);
    Scrivi(percorso, dati);
    // The mode is set after writing so it is exactly the row's, whatever the umask.
    QVERIFY(::chmod(QFile::encodeName(percorso).constData(), static_cast<mode_t>(permessi)) == 0);
    const QByteArray uscita =
        Shell(script::InizioScrittura() +
              script::Scarica(QFile::encodeName(percorso), 1000, true, intestazione, fine));
    const auto testata = script::LeggiTestata(DopoMarcatore(uscita, intestazione), true);
    QVERIFY2(testata, uscita.constData());
    QCOMPARE(testata->esito, script::Testata::Esito::Copiato);
    QCOMPARE(testata->dimensione, dati.size());
    QCOMPARE(*testata->modo, static_cast<quint32>(permessi));
    // The bytes between the header's line and the end marker are the file's, nothing more.
    QByteArray prima;
    const script::Fine esito = script::LeggiFine(DopoMarcatore(uscita, fine, &prima));
    // prima ends just before the newline that precedes the end marker, and the payload starts
    // after the line following the header marker; comparing that span with dati shows the script
    // adds exactly one newline after the bytes, even when they end with one or are none.
    const qsizetype inizio = prima.indexOf(intestazione) + intestazione.size();
    QCOMPARE(prima.mid(prima.indexOf('\n', inizio) + 1), dati);
    QVERIFY(esito.letto);
    QVERIFY(esito.conCksum);
    QCOMPARE(esito.cksum->first, Crc(dati));
    QCOMPARE(esito.cksum->second, dati.size());
    // A relative path, checked in the test's working directory, which the shell inherited.
    QVERIFY(!QFile::exists(QStringLiteral("PRESO")));
}

void TestScriptShell::scaricaDiceIlPerche_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("verifica");
    QTest::addColumn<int>("esito");
    using E = script::Testata::Esito;
    QTest::newRow("mancante") << "mancante" << true << static_cast<int>(E::NonLeggibile);
    QTest::newRow("cartella") << "cartella" << true << static_cast<int>(E::Cartella);
    QTest::newRow("FIFO") << "fifo" << true << static_cast<int>(E::NonNormale);
    QTest::newRow("troppo grande") << "grande" << true << static_cast<int>(E::TroppoGrande);
    // A listing is not looked at before the read: one byte over the limit tells it.
    QTest::newRow("elenco troppo grande") << "grande" << false << static_cast<int>(E::Copiato);
}

void TestScriptShell::scaricaDiceIlPerche() {
    QFETCH(QString, nome);
    QFETCH(bool, verifica);
    QFETCH(int, esito);
    // Every row builds the same fixtures; on later rows mkdir and mkfifo fail because they exist,
    // which leaves them as they were.
    QDir(cartella_.path()).mkdir(QStringLiteral("cartella"));
    Scrivi(cartella_.filePath(QStringLiteral("grande")), QByteArray(1001, 'g'));
    const QByteArray fifo = QFile::encodeName(cartella_.filePath(QStringLiteral("fifo")));
    ::mkfifo(fifo.constData(), 0600);
    const QByteArray uscita = Shell(script::InizioScrittura() +
                                    script::Scarica(QFile::encodeName(cartella_.filePath(nome)),
                                                    1000, verifica, intestazione, fine));
    const auto testata = script::LeggiTestata(DopoMarcatore(uscita, intestazione), verifica);
    QVERIFY2(testata, uscita.constData());
    QCOMPARE(static_cast<int>(testata->esito), esito);
    QByteArray prima;
    QVERIFY(script::LeggiFine(DopoMarcatore(uscita, fine, &prima)).letto);
    // Offset just past the header's line: what follows up to the end marker is the payload, empty
    // when the check stops the read and all 1001 bytes, one over the limit, when a listing is read
    // without it.
    const qsizetype dopoTestata = prima.indexOf('\n', prima.indexOf(intestazione)) + 1;
    QCOMPARE(prima.size() - dopoTestata, verifica ? 0 : 1001);
}

// Commands before a fetch in the same script print their marker and exit status; once one fails,
// the fetch reports ComandoFallito and the file's bytes never reach the output.
void TestScriptShell::comandoFallitoFermaLaScarica() {
    const QString percorso = cartella_.filePath(QStringLiteral("dopo"));
    Scrivi(percorso, "dati");
    const QByteArray uscita =
        Shell(script::InizioScrittura() + *script::Comando("true", "__C1__") +
              *script::Comando("exit 3", "__C2__") +
              script::Scarica(QFile::encodeName(percorso), 1000, true, intestazione, fine));
    QCOMPARE(DopoMarcatore(uscita, "__C1__"), QByteArray("0"));
    // The exit 3 does not end the script: its marker, its status and the fetch's header all still
    // appear.
    QCOMPARE(DopoMarcatore(uscita, "__C2__"), QByteArray("3"));
    const auto testata = script::LeggiTestata(DopoMarcatore(uscita, intestazione), true);
    QVERIFY(testata);
    QCOMPARE(testata->esito, script::Testata::Esito::ComandoFallito);
    QVERIFY(!uscita.contains("dati"));
}

void TestScriptShell::comandoConNulRifiutato() {
    // The explicit size keeps the NUL inside the command, which Comando must refuse by giving no
    // script.
    QVERIFY(!script::Comando(QByteArray("ls\0rm", 5), "__C__"));
}

// Six real paths with spaces, a newline, quotes, a missing file and a FIFO; each existing file
// holds its own name three times, so 'primo' gives 15 bytes. Only the three ordinary names get a
// checksum.
void TestScriptShell::cksumGruppoSuFileVeri() {
    const QStringList nomi = {QStringLiteral("primo"),    QStringLiteral("con spazio"),
                              QStringLiteral("mancante"), QStringLiteral("riga\nnuova"),
                              QStringLiteral("fifo2"),    QStringLiteral("ultimo 'x'")};
    for (const QString& nome : nomi) {
        if (nome != QLatin1String("mancante") && nome != QLatin1String("fifo2")) {
            Scrivi(cartella_.filePath(nome), nome.toUtf8().repeated(3));
        }
    }
    ::mkfifo(QFile::encodeName(cartella_.filePath(QStringLiteral("fifo2"))).constData(), 0600);
    QList<QByteArray> percorsi;
    for (const QString& nome : nomi) {
        percorsi << QFile::encodeName(cartella_.filePath(nome));
    }
    // Filled by CksumGruppo with what it put in the script for each path; LeggiCksumGruppo needs
    // it to tie lines back to paths.
    QList<QByteArray> inviati;
    const QByteArray uscita = Shell(script::CksumGruppo(percorsi, "__INIZIO__", fine, inviati));
    QByteArray prima;
    QCOMPARE(DopoMarcatore(uscita, fine, &prima), QByteArray("0"));
    // 11 is the length of '__INIZIO__\n': the lines start right after the start marker.
    const QByteArray righe = prima.mid(prima.indexOf("__INIZIO__\n") + 11);
    const std::vector<script::CrcLunghezza> letti = script::LeggiCksumGruppo(righe, inviati);
    // One entry per requested path, empty for those left out or without an answer.
    QCOMPARE(letti.size(), std::size_t(6));
    for (qsizetype i = 0; i < nomi.size(); ++i) {
        const bool atteso = i == 0 || i == 1 || i == 5; // the newline's name is left out
        QCOMPARE(letti[static_cast<std::size_t>(i)].has_value(), atteso);
        if (atteso) {
            const QByteArray dati = nomi[i].toUtf8().repeated(3);
            QCOMPARE(letti[static_cast<std::size_t>(i)]->first, Crc(dati));
            QCOMPARE(letti[static_cast<std::size_t>(i)]->second, dati.size());
        }
    }
}

// Each row gives cksum-style lines 'crc length name', the names sent and which entries must come
// back filled. A missing line only empties its own entry, while a name matching none sent ('/b'
// against '/b c') empties the later entries too.
void TestScriptShell::letturaCksumGruppo_data() {
    QTest::addColumn<QByteArray>("righe");
    QTest::addColumn<QList<QByteArray>>("inviati");
    QTest::addColumn<QList<bool>>("letti");
    const QList<QByteArray> tre = {"/a", "/b c", "/d"};
    QTest::newRow("tutte") << QByteArray("1 2 /a\n3 4 /b c\n5 6 /d\n") << tre
                           << QList<bool>{true, true, true};
    QTest::newRow("manca la seconda")
        << QByteArray("1 2 /a\n5 6 /d\n") << tre << QList<bool>{true, false, true};
    QTest::newRow("nome diverso") << QByteArray("1 2 /a\n3 4 /b\n5 6 /d\n") << tre
                                  << QList<bool>{true, false, false};
    // An empty sent name marks a path left out of the script; no line is expected for it.
    QTest::newRow("una lasciata fuori")
        << QByteArray("1 2 /a\n5 6 /d\n") << QList<QByteArray>{"/a", {}, "/d"}
        << QList<bool>{true, false, true};
    QTest::newRow("senza numeri") << QByteArray("x y /a\n") << QList<QByteArray>{"/a"}
                                  << QList<bool>{false};
    // A negative length, like non-numeric fields, makes the line unusable.
    QTest::newRow("lunghezza negativa")
        << QByteArray("1 -2 /a\n") << QList<QByteArray>{"/a"} << QList<bool>{false};
    QTest::newRow("niente") << QByteArray() << tre << QList<bool>{false, false, false};
}

void TestScriptShell::letturaCksumGruppo() {
    QFETCH(QByteArray, righe);
    QFETCH(QList<QByteArray>, inviati);
    QFETCH(QList<bool>, letti);
    const std::vector<script::CrcLunghezza> risultati = script::LeggiCksumGruppo(righe, inviati);
    QCOMPARE(risultati.size(), static_cast<std::size_t>(letti.size()));
    for (qsizetype i = 0; i < letti.size(); ++i) {
        QCOMPARE(risultati[static_cast<std::size_t>(i)].has_value(), letti[i]);
    }
}

// Header lines are a code, a mode field and a size. With the check on, a real mode and a size of
// zero or more are needed; a listing read without it accepts '-' and -1. Code 4 alone is enough,
// and anything after another code is refused.
void TestScriptShell::testata_data() {
    QTest::addColumn<QByteArray>("riga");
    QTest::addColumn<bool>("verifica");
    QTest::addColumn<bool>("valida");
    QTest::newRow("copiato") << QByteArray("0 -rw-r--r-- 12") << true << true;
    QTest::newRow("elenco") << QByteArray("0 - -1") << false << true;
    QTest::newRow("senza modo") << QByteArray("0 - 12") << true << false;
    QTest::newRow("senza dimensione") << QByteArray("0 -rw-r--r--") << true << false;
    QTest::newRow("dimensione negativa") << QByteArray("0 -rw-r--r-- -5") << true << false;
    QTest::newRow("cartella") << QByteArray("4") << true << true;
    QTest::newRow("codice sconosciuto") << QByteArray("9") << true << false;
    QTest::newRow("codice con coda") << QByteArray("1 x") << true << false;
}

void TestScriptShell::testata() {
    QFETCH(QByteArray, riga);
    QFETCH(bool, verifica);
    QFETCH(bool, valida);
    QCOMPARE(script::LeggiTestata(riga, verifica).has_value(), valida);
}

// An optional fourth field is the modification time in whole seconds; a field that is not a number
// leaves the time empty and the header still valid.
void TestScriptShell::oraDallaTestata_data() {
    QTest::addColumn<QByteArray>("riga");
    QTest::addColumn<qint64>("modifica"); // -1: none
    QTest::newRow("secondi, da ls GNU")
        << QByteArray("0 -rw-r--r-- 12 1705421707") << qint64{1705421707};
    QTest::newRow("un mese, da un altro ls") << QByteArray("0 -rw-r--r-- 12 Jan") << qint64{-1};
    QTest::newRow("nessuna") << QByteArray("0 -rw-r--r-- 12") << qint64{-1};
}

void TestScriptShell::oraDallaTestata() {
    QFETCH(QByteArray, riga);
    QFETCH(qint64, modifica);
    const auto testata = script::LeggiTestata(riga, true);
    QVERIFY(testata);
    QCOMPARE(testata->dimensione, 12);
    QCOMPARE(testata->modifica.value_or(-1), modifica);
}

// Each row is an ls permission field and the mode it gives. For '-rwsr-xr-x': owner rwx is 7 plus
// set-user-ID 04000, group and others r-x are 5 each, so 04755; a capital S sets the bit without
// execute, t is sticky, a trailing '+' is ignored, and a short field or an unknown letter gives no
// mode.
void TestScriptShell::modoDaLs_data() {
    QTest::addColumn<QByteArray>("campo");
    QTest::addColumn<int>("modo"); // -1: not a mode field
    QTest::newRow("normale") << QByteArray("-rw-r--r--") << 0644;
    QTest::newRow("tutti") << QByteArray("-rwxrwxrwx") << 0777;
    QTest::newRow("setuid ed esecuzione") << QByteArray("-rwsr-xr-x") << 04755;
    // Group 'r-S' gives 4 plus set-group-ID 02000, so with owner 6 and others 4 the mode is 02644.
    QTest::newRow("setgid senza esecuzione") << QByteArray("-rw-r-Sr--") << 02644;
    QTest::newRow("sticky") << QByteArray("drwxrwxrwt") << 01777;
    QTest::newRow("con ACL") << QByteArray("-rw-r--r--+") << 0644;
    QTest::newRow("corto") << QByteArray("-rw-r--r-") << -1;
    QTest::newRow("lettera estranea") << QByteArray("-rw-q--r--") << -1;
}

void TestScriptShell::modoDaLs() {
    QFETCH(QByteArray, campo);
    QFETCH(int, modo);
    const std::optional<quint32> letto = script::ModoDaLs(campo);
    QCOMPARE(letto ? static_cast<int>(*letto) : -1, modo);
}

// No widgets here, so a core application is enough.
QTEST_GUILESS_MAIN(TestScriptShell)
#include "test_script_shell.moc"
