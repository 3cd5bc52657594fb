// The conversions between server folder names and shown dates and times, the path split, the
// names that may become a local file, and the PC's path rules, Windows' checked on every system.
#include "paths/DividiPercorso.h"
#include "paths/NomeFileLocale.h"
#include "server/ConversioniCartella.h"
#include "server/ElencoCartella.h"
#include "transfer_window/Servizi.h"

#include <QSettings>
#include <QtTest>

// Data-driven Qt test: each _data slot builds a table of named columns and rows, and the paired
// slot runs once per row and fetches those columns by name. posizioneArchivioUtente has no table,
// so it runs once.
class TestConversioniPercorsi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void conversioni_data();
    void conversioni();
    void dividiPercorso_data();
    void dividiPercorso();
    void cartellaConSeparatore_data();
    void cartellaConSeparatore();
    void percorsoEstesoWindows_data();
    void percorsoEstesoWindows();
    void posizioneArchivioUtente();
    void vociDellaCartella_data();
    void vociDellaCartella();
    void regoleDeiNomi_data();
    void regoleDeiNomi();
};

// The expected outputs pin the conversions character by character. The folder-to-date direction
// takes two-character pieces at fixed offsets of the name, 4, 2 and 0, and joins them with "/". It
// checks neither length nor digits, so short or odd inputs still give a result rather than an
// error.
void TestConversioniPercorsi::conversioni_data() {
    QTest::addColumn<QString>("funzione");
    QTest::addColumn<QString>("ingresso");
    QTest::addColumn<QString>("uscita");
    QTest::newRow("data dalla cartella") << "DataDaCartella"
                                         << "240115/"
                                         << "15/01/24";
    QTest::newRow("cartella dalla data") << "CartellaDaData"
                                         << "15/01/24"
                                         << "240115/";
    QTest::newRow("ora dalla cartella") << "OraDaCartella"
                                        << "093000/"
                                        << "09:30:00";
    QTest::newRow("cartella dall'ora") << "CartellaDaOra"
                                       << "09:30:00"
                                       << "093000/";
    // A seventh character before the slash falls outside every piece taken, so it is dropped and
    // the date is unchanged.
    QTest::newRow("nome lungo tiene sei caratteri") << "DataDaCartella"
                                                    << "2401159/"
                                                    << "15/01/24";
    // Worked case: from "24011/" the pieces at offsets 4, 2 and 0 are "1/", "01" and "24", and
    // joining them with "/" gives "1//01/24". The name's own trailing slash ends up inside the
    // day.
    QTest::newRow("cinque caratteri e la barra") << "DataDaCartella"
                                                 << "24011/"
                                                 << "1//01/24";
    // Time keeps the order of the pieces: offsets 0, 2 and 4 of "09300/" give "09", "30" and "0/",
    // hence "09:30:0/".
    QTest::newRow("ora di cinque caratteri") << "OraDaCartella"
                                             << "09300/"
                                             << "09:30:0/";
    // With nothing to take, only the separators remain, so an empty name never yields an empty
    // string.
    QTest::newRow("data vuota") << "DataDaCartella"
                                << ""
                                << "//";
    QTest::newRow("ora vuota") << "OraDaCartella"
                               << ""
                               << "::";
    QTest::newRow("cartella da data vuota") << "CartellaDaData"
                                            << ""
                                            << "/";
    QTest::newRow("cartella da ora vuota") << "CartellaDaOra"
                                           << ""
                                           << "/";
    // For "2", offsets 4 and 2 are past the end and give empty pieces, and offset 0 gives "2", so
    // the result is "//2".
    QTest::newRow("un carattere") << "DataDaCartella"
                                  << "2"
                                  << "//2";
    // Only offsets 6, 3 and 0 of the shown date are read, two characters each, so whatever sits at
    // offsets 2 and 5 is ignored.
    QTest::newRow("separatori non guardati") << "CartellaDaData"
                                             << "15x01y24"
                                             << "240115/";
    // From "15/01/2" offset 6 yields only "2", then "01" and "15", so the folder is "2" + "01" +
    // "15" + "/" = "20115/", one character short.
    QTest::newRow("data corta") << "CartellaDaData"
                                << "15/01/2"
                                << "20115/";
    // Letters pass through like digits, so the output only has the right format when the folder
    // name really is a time.
    QTest::newRow("non cifre") << "OraDaCartella"
                               << "abcdef/"
                               << "ab:cd:ef";
}

// Any funzione not matched by the first three names runs CartellaDaOra, so each row must spell its
// function exactly as one of the four.
void TestConversioniPercorsi::conversioni() {
    QFETCH(QString, funzione);
    QFETCH(QString, ingresso);
    QString risultato;
    if (funzione == QLatin1String("DataDaCartella")) {
        risultato = DataDaCartella(ingresso);
    } else if (funzione == QLatin1String("CartellaDaData")) {
        risultato = CartellaDaData(ingresso);
    } else if (funzione == QLatin1String("OraDaCartella")) {
        risultato = OraDaCartella(ingresso);
    } else {
        risultato = CartellaDaOra(ingresso);
    }
    QTEST(risultato, "uscita");
}

// The expected results show the split at the last separator of either kind, with the separator
// kept at the end of the folder part. Rows that expect PRIMA in both outputs are inputs
// DividiPercorso leaves untouched: no separator, a separator only at index 0, an empty path, or a
// path longer than 32767 characters.
void TestConversioniPercorsi::dividiPercorso_data() {
    QTest::addColumn<QString>("percorso");
    QTest::addColumn<QString>("cartella");
    QTest::addColumn<QString>("file");
    const QString prima = QStringLiteral("PRIMA");
    QTest::newRow("windows") << "C:\\Dati\\Banca\\bon.txt"
                             << "C:\\Dati\\Banca\\"
                             << "bon.txt";
    QTest::newRow("server") << "/usr/orvena/tmp/docrib"
                            << "/usr/orvena/tmp/"
                            << "docrib";
    QTest::newRow("misto, vince l'ultimo \\") << "a/b\\c"
                                              << "a/b\\"
                                              << "c";
    QTest::newRow("misto, vince l'ultima /") << "a\\b/c"
                                             << "a\\b/"
                                             << "c";
    // A trailing separator is still a split point, and it leaves an empty file name rather than
    // leaving the outputs alone.
    QTest::newRow("finisce col separatore") << "/usr/orvena/tmp/"
                                            << "/usr/orvena/tmp/"
                                            << "";
    QTest::newRow("senza separatore") << "bon.txt" << prima << prima;
    QTest::newRow("separatore in testa /") << "/bon.txt" << prima << prima;
    QTest::newRow("separatore in testa \\") << "\\bon.txt" << prima << prima;
    QTest::newRow("vuoto") << "" << prima << prima;
    // Index 1 is the first position where a separator counts. Compare the rows above, where a
    // separator at index 0 is not used.
    QTest::newRow("separatore in seconda posizione") << "a/b"
                                                     << "a/"
                                                     << "b";
    // 32767 characters plus "/b" makes 32769, which is past the limit, so both outputs stay PRIMA.
    QTest::newRow("oltre 32767 caratteri")
        << QString(32767, QLatin1Char('a')) + "/b" << prima << prima;
    // Network and extended-form prefixes get no special treatment: the split still falls at the
    // last backslash.
    QTest::newRow("rete") << "\\\\server\\dati\\bon.txt"
                          << "\\\\server\\dati\\"
                          << "bon.txt";
    QTest::newRow("forma estesa") << "\\\\?\\C:\\Dati\\bon.txt"
                                  << "\\\\?\\C:\\Dati\\"
                                  << "bon.txt";
    // A drive colon is not a separator, so "C:bon.txt" counts as having none.
    QTest::newRow("unità senza separatore") << "C:bon.txt" << prima << prima;
    // 32765 characters plus "/b" is exactly 32767, the longest length that is still split.
    QTest::newRow("esattamente 32767 caratteri")
        << QString(32765, QLatin1Char('a')) + "/b" << QString(32765, QLatin1Char('a')) + "/"
        << "b";
}

// Both outputs start as PRIMA so that the PRIMA rows prove DividiPercorso left them untouched,
// rather than clearing them.
void TestConversioniPercorsi::dividiPercorso() {
    QFETCH(QString, percorso);
    QString cartella = QStringLiteral("PRIMA");
    QString file = QStringLiteral("PRIMA");
    DividiPercorso(percorso, cartella, file);
    QTEST(cartella, "cartella");
    QTEST(file, "file");
}

// The rows show that the separator added depends on the rule flag, a backslash under Windows rules
// and a slash otherwise. Nothing is added when the folder already ends with that separator. An
// empty folder stays empty instead of turning into a root.
void TestConversioniPercorsi::cartellaConSeparatore_data() {
    QTest::addColumn<QString>("cartella");
    QTest::addColumn<bool>("regoleWindows");
    QTest::addColumn<QString>("attesa");
    QTest::newRow("cartella di windows") << "C:\\Dati" << true << "C:\\Dati\\";
    // The drive root already ends in a backslash, so it is returned as given.
    QTest::newRow("radice di un'unità") << "C:\\" << true << "C:\\";
    QTest::newRow("già chiusa") << "C:\\Dati\\Banca\\" << true << "C:\\Dati\\Banca\\";
    QTest::newRow("cartella di rete") << "\\\\server\\dati" << true << "\\\\server\\dati\\";
    QTest::newRow("nessuna cartella") << "" << true << "";
    QTest::newRow("altrove") << "/home/anna" << false << "/home/anna/";
    QTest::newRow("radice altrove") << "/" << false << "/";
    QTest::newRow("nessuna cartella altrove") << "" << false << "";
}

void TestConversioniPercorsi::cartellaConSeparatore() {
    QFETCH(QString, cartella);
    QFETCH(bool, regoleWindows);
    QTEST(CartellaConSeparatore(cartella, regoleWindows), "attesa");
}

void TestConversioniPercorsi::percorsoEstesoWindows_data() {
    QTest::addColumn<QString>("percorso");
    QTest::addColumn<QString>("esteso");
    QTest::newRow("unità, come lo scrive Qt") << "C:/Dati/Banca/bon.txt"
                                              << "\\\\?\\C:\\Dati\\Banca\\bon.txt";
    QTest::newRow("unità, come lo scrive Windows") << "D:\\bon.txt"
                                                   << "\\\\?\\D:\\bon.txt";
    QTest::newRow("punti tolti") << "C:/Dati/./Vecchi/../bon.txt"
                                 << "\\\\?\\C:\\Dati\\bon.txt";
    QTest::newRow("separatori doppi") << "C:\\Dati\\\\bon.txt"
                                      << "\\\\?\\C:\\Dati\\bon.txt";
    // The two leading slashes of the share path are replaced by the UNC prefix, not kept alongside
    // it.
    QTest::newRow("cartella di rete") << "//server/dati/bon.txt"
                                      << "\\\\?\\UNC\\server\\dati\\bon.txt";
    QTest::newRow("già estesa") << "\\\\?\\C:\\Dati\\bon.txt"
                                << "\\\\?\\C:\\Dati\\bon.txt";
    QTest::newRow("relativo") << "Dati/bon.txt"
                              << "Dati\\bon.txt";
    // Beyond 260 characters, which is why the form exists.
    const QString lunga = QString(150, QLatin1Char('a')) + QLatin1Char('/') +
                          QString(150, QLatin1Char('b')) + QStringLiteral("/bon.txt");
    // "C:/" plus 150 + 1 + 150 + 8 characters makes 312, and the expected result differs from a
    // short path only by the prefix and the backslashes.
    QTest::newRow("oltre 260 caratteri")
        << QStringLiteral("C:/") + lunga
        << QStringLiteral("\\\\?\\C:\\") +
               QString(lunga).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void TestConversioniPercorsi::percorsoEstesoWindows() {
    QFETCH(QString, percorso);
    QTEST(PercorsoEstesoWindows(percorso), "esteso");
}

// With true, the result is built from the application name under the per-user registry software
// key. Without the flag, it must match where QSettings in native per-user format actually stores
// the same organization and application on the running system.
void TestConversioniPercorsi::posizioneArchivioUtente() {
    QCOMPARE(PosizioneArchivioUtente(QStringLiteral("Travasatore"), true),
             QStringLiteral("HKEY_CURRENT_USER\\Software\\brisantia\\Travasatore"));
    QCOMPARE(PosizioneArchivioUtente(QStringLiteral("Copia2"), true),
             QStringLiteral("HKEY_CURRENT_USER\\Software\\brisantia\\Copia2"));
    // On the system the test runs on, the answer is where Qt's per-user store really is (Qt
    // writes the registry key with a leading "\").
    const QSettings reale(QSettings::NativeFormat, QSettings::UserScope,
                          QStringLiteral("brisantia"), QStringLiteral("Travasatore"));
    QString posizione = reale.fileName();
    // Only the first character is stripped, so the rest of the key is compared intact. Elsewhere
    // fileName is a file path and is compared unchanged.
    if (SuWindows) {
        posizione.remove(0, 1);
    }
    QCOMPARE(PosizioneArchivioUtente(QStringLiteral("Travasatore")), posizione);
}

// The rows show how VociDellaCartella filters listing lines. Ordinary or odd names, including "*",
// "-r" and a backslash, are kept verbatim. Lines that are empty, made only of dots, "/", or that
// have a slash anywhere but a single trailing one are dropped. A name seen twice is removed from
// the entries altogether and reported once among the duplicates.
void TestConversioniPercorsi::vociDellaCartella_data() {
    QTest::addColumn<QStringList>("righe");
    QTest::addColumn<QStringList>("voci");
    QTest::addColumn<QStringList>("doppioni");
    QTest::newRow("nomi qualsiasi restano")
        << QStringList{"240116/", "a b.txt", "-r", "*", "x\\y"}
        << QStringList{"240116/", "a b.txt", "-r", "*", "x\\y"} << QStringList{};
    // What a name with a line end in it leaves behind on lines of its own.
    QTest::newRow("righe che non sono voci")
        << QStringList{"", ".", "..", "./", "../", "../../", "tmp///", "a/b", "/", "buona/"}
        << QStringList{"buona/"} << QStringList{};
    QTest::newRow("due voci che si leggono uguali")
        << QStringList{"caff\u00e8.txt", "altro.txt", "caff\u00e8.txt"} << QStringList{"altro.txt"}
        << QStringList{"caff\u00e8.txt"};
}

// trovati starts empty, so comparing it with doppioni checks everything VociDellaCartella put into
// it.
void TestConversioniPercorsi::vociDellaCartella() {
    QFETCH(QStringList, righe);
    QFETCH(QStringList, voci);
    QFETCH(QStringList, doppioni);
    QStringList trovati;
    QCOMPARE(VociDellaCartella(righe, &trovati), voci);
    QCOMPARE(trovati, doppioni);
}

// Each name is judged under both rule sets. In every row, a name refused elsewhere is also refused
// under Windows rules. The non-Windows refusals are: empty, "." and "..", a slash, NUL, 256
// characters, and direction marks. Windows rules add the backslash, device names with or without
// an extension and in any case, a colon, "?", a trailing dot or space, and C0 and C1 control
// characters.
void TestConversioniPercorsi::regoleDeiNomi_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("validoAltrove");
    QTest::addColumn<bool>("validoWindows");
    QTest::newRow("normale") << "BON0001.txt" << true << true;
    QTest::newRow("vuoto") << "" << false << false;
    QTest::newRow("punto") << "." << false << false;
    QTest::newRow("due punti") << ".." << false << false;
    QTest::newRow("barra") << "a/b" << false << false;
    // The backslash is an ordinary character outside Windows, so only the Windows rules refuse it.
    QTest::newRow("barra rovescia") << "a\\b" << true << false;
    QTest::newRow("cartella") << "sotto/" << false << false;
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << false << false;
    QTest::newRow("dispositivo") << "CON" << true << false;
    QTest::newRow("dispositivo con estensione") << "nul.txt" << true << false;
    QTest::newRow("porta seriale") << "com1" << true << false;
    QTest::newRow("due punti da unità") << "c:doc" << true << false;
    QTest::newRow("punto interrogativo") << "doc?.txt" << true << false;
    QTest::newRow("punto finale") << "doc." << true << false;
    QTest::newRow("spazio finale") << "doc " << true << false;
    QTest::newRow("carattere di controllo") << "doc\x01" << true << false;
    QTest::newRow("controllo C1") << QStringLiteral("EURO\u0080.TXT") << true << false;
    // Only the exact device stem is reserved: "CONSOLE" and "CONIN$X" merely begin with one and
    // are accepted.
    QTest::newRow("console non riservata") << "CONSOLE.txt" << true << true;
    QTest::newRow("ingresso della console") << "CONIN$" << true << false;
    QTest::newRow("uscita della console") << "conout$" << true << false;
    QTest::newRow("console con estensione") << "CONIN$.txt" << true << false;
    // Spaces between a device stem and its extension do not hide it: "nul .txt" is still refused.
    QTest::newRow("dispositivo, spazio, estensione") << "nul .txt" << true << false;
    QTest::newRow("porta zero") << "LPT0" << true << false;
    QTest::newRow("dollaro non riservato") << "CONIN$X" << true << true;
    QTest::newRow("punto e spazio finali") << "doc. " << true << false;
    QTest::newRow("spazio e punto finali") << "doc ." << true << false;
    QTest::newRow("troppo lungo") << QString(256, QLatin1Char('a')) << false << false;
    // A leading space does change the stem, so " con.txt" and " CON" are accepted under both rule
    // sets.
    QTest::newRow("spazio prima di un dispositivo") << " con.txt" << true << true;
    QTest::newRow("spazio prima, dispositivo") << " CON" << true << true;
    // Direction controls are refused under both rule sets, because they make the name display as a
    // different one. The Hebrew row below shows that right-to-left letters on their own are
    // accepted.
    QTest::newRow("inversione della direzione")
        << QStringLiteral("fattura\u202Etxt.exe") << false << false;
    QTest::newRow("isolamento della direzione") << QStringLiteral("a\u2067b.txt") << false << false;
    QTest::newRow("segno da destra a sinistra") << QStringLiteral("a\u200Fb.txt") << false << false;
    QTest::newRow("lettere ebraiche senza segni")
        << QStringLiteral("\u05D0\u05D1.txt") << true << true;
}

// A name is valid when no reason comes back, so each flag is the absence of a reason under one
// rule set.
void TestConversioniPercorsi::regoleDeiNomi() {
    QFETCH(QString, nome);
    QTEST(!MotivoNomeNonValido(nome, false).has_value(), "validoAltrove");
    QTEST(!MotivoNomeNonValido(nome, true).has_value(), "validoWindows");
    // The reason names what is wrong, in Italian, and shows no invisible character.
    if (const auto motivo = MotivoNomeNonValido(nome, true);
        motivo && nome.contains(QChar(0x202E))) {
        QCOMPARE(*motivo, QStringLiteral("il nome contiene un segno di direzione del testo "
                                         "(U+202E), che lo farebbe leggere come un altro"));
    } else if (motivo && nome.contains(QChar(0x80))) {
        QCOMPARE(*motivo, QStringLiteral("il nome contiene il carattere non ammesso \"\\x80\""));
    }
}

// QTEST_MAIN supplies main() and runs the private slots in declaration order, each _data slot
// feeding the test of the same name.
QTEST_MAIN(TestConversioniPercorsi)
#include "test_conversioni_percorsi.moc"
