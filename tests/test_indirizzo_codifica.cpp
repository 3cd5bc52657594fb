// The -h address and the client configuration as OpenSSH's client reads them, the shell quoting
// and the server name encodings.
#include "server/CodificaNomi.h"
#include "server/QuotaShell.h"
#include "server/ssh/ConfigurazioneSsh.h"
#include "server/ssh/IndirizzoServer.h"
#include "supporto/ServerTest.h"

#include <QtTest>

// Qt Test calls each private slot once per row added by the _data slot of the same name, and
// QFETCH and QTEST look up that row's columns by name. The column names and types in each pair of
// slots must therefore agree exactly.
class TestIndirizzoCodifica : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indirizzo_data();
    void indirizzo();
    void nomeUtente_data();
    void nomeUtente();
    void valoreDallaConfigurazione_data();
    void valoreDallaConfigurazione();
    void fileInclusi_data();
    void fileInclusi();
    void controlloChiaveDalValore_data();
    void controlloChiaveDalValore();
    void quotaRestituisceLaParolaIntatta_data();
    void quotaRestituisceLaParolaIntatta();
    void nomiLatin1TornanoAiLoroByte_data();
    void nomiLatin1TornanoAiLoroByte();
};

// Each row gives the -h text, whether it is accepted, and the user, host and port expected. Text
// without a port yields 0, and rejected rows still state what each field is expected to hold.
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
    // Square brackets let an IPv6 address carry a port: "[::1]:22" splits at the colon after the
    // closing bracket, giving host ::1 and port 22. Without brackets, as in the next row, every
    // colon stays in the host and the port is 0.
    QTest::newRow("ipv6 tra parentesi") << "[::1]:22" << true << ""
                                        << "::1" << 22;
    QTest::newRow("ipv6 nudo") << "fe80::1" << true << ""
                               << "fe80::1" << 0;
    QTest::newRow("utente con ipv6") << "u@[2001:db8::2]" << true << "u"
                                     << "2001:db8::2" << 0;
    // A bad port makes the address invalid, but the host before the colon is still expected back.
    QTest::newRow("porta non numerica") << "host:abc" << false << ""
                                        << "host" << 0;
    // 70000 is above 65535, the largest TCP port, so it is rejected just like a non-numeric port.
    QTest::newRow("porta fuori campo") << "host:70000" << false << ""
                                       << "host" << 0;
    QTest::newRow("vuoto") << "" << false << ""
                           << "" << 0;
    // Text starting with a dash is rejected even with no @ or port, and the whole text is still
    // expected in host.
    QTest::newRow("opzione travestita") << "-oProxyCommand=x" << false << ""
                                        << "-oProxyCommand=x" << 0;
    // An empty user before @ and, in the next row, an unclosed bracket both leave user and host
    // empty.
    QTest::newRow("utente vuoto") << "@host" << false << ""
                                  << "" << 0;
    QTest::newRow("parentesi non chiusa") << "[::1" << false << ""
                                          << "" << 0;
    // The user part is rejected for its shell characters, yet user, host and port are expected to
    // be split out as usual, so only valido carries the rejection.
    QTest::newRow("utente con comando") << "x$(id)@host:22" << false << "x$(id)"
                                        << "host" << 22;
    QTest::newRow("utente che sembra un'opzione")
        << "-oProxyCommand=x@host" << false << "-oProxyCommand=x"
        << "host" << 0;
}

// All four fields are compared on every row, valid or not, so AnalizzaIndirizzo must fill them
// consistently even when it returns valido false.
void TestIndirizzoCodifica::indirizzo() {
    QFETCH(QString, testo);
    const IndirizzoServer indirizzo = AnalizzaIndirizzo(testo);
    QTEST(indirizzo.valido, "valido");
    QTEST(indirizzo.utente, "utente");
    QTEST(indirizzo.host, "host");
    QTEST(indirizzo.porta, "porta");
}

// Accepted names are built from letters (accented ones included), digits and . - _ @ + = , : % /.
// Each rejected row adds one shell metacharacter, glob or whitespace character, or control
// character, or starts with a dash.
void TestIndirizzoCodifica::nomeUtente_data() {
    QTest::addColumn<QString>("utente");
    QTest::addColumn<bool>("ammesso");
    QTest::newRow("semplice") << "orvena" << true;
    QTest::newRow("punto, trattino, sottolineato, cifre") << "mario.rossi-2_b" << true;
    QTest::newRow("accentato") << QString::fromUtf8("josé") << true;
    QTest::newRow("con chiocciola") << "mario@azienda.it" << true;
    QTest::newRow("segni innocui") << "a+b=c,d:e%f/g" << true;
    QTest::newRow("vuoto") << "" << false;
    // A leading dash alone rejects the name, as it does for the address above.
    QTest::newRow("trattino iniziale") << "-oProxyCommand=touch" << false;
    QTest::newRow("sostituzione di comando") << "x$(touch${IFS}/tmp/PWN)" << false;
    QTest::newRow("variabile") << "x$HOME" << false;
    QTest::newRow("apici inversi") << "x`id`" << false;
    QTest::newRow("punto e virgola") << "x;id" << false;
    QTest::newRow("e commerciale") << "x&id" << false;
    QTest::newRow("barra verticale") << "x|id" << false;
    QTest::newRow("redirezioni") << "x>f<g" << false;
    QTest::newRow("apice") << "o'brien" << false;
    QTest::newRow("virgolette") << "\"x\"" << false;
    QTest::newRow("barra rovescia") << "dominio\\utente" << false;
    QTest::newRow("parentesi graffe") << "{a,b}" << false;
    QTest::newRow("jolly") << "a*" << false;
    QTest::newRow("punto interrogativo") << "a?" << false;
    QTest::newRow("parentesi quadre") << "[ab]" << false;
    QTest::newRow("tilde") << "~root" << false;
    QTest::newRow("cancelletto") << "#x" << false;
    QTest::newRow("punto esclamativo") << "a!b" << false;
    QTest::newRow("accento circonflesso") << "a^b" << false;
    QTest::newRow("spazio") << "mario rossi" << false;
    QTest::newRow("spazio e trattino") << "x -oProxyCommand=id" << false;
    QTest::newRow("tabulazione") << "a\tb" << false;
    QTest::newRow("a capo") << "a\nid" << false;
    // U+00A0 is whitespace outside ASCII, so it must fail just as an ordinary space does.
    QTest::newRow("spazio indivisibile") << QString::fromUtf8("a\u00a0b") << false;
    QTest::newRow("carattere di controllo") << QString::fromLatin1("a\x01b") << false;
    QTest::newRow("canc") << QString::fromLatin1("a\x7f") << false;
    // 0x9b lies in the C1 control range 0x80–0x9F; it is rejected even though it is not an ASCII
    // control character.
    QTest::newRow("controllo C1") << QString(QChar(0x9b)) + QStringLiteral("x") << false;
}

void TestIndirizzoCodifica::nomeUtente() {
    QFETCH(QString, utente);
    QTEST(NomeUtenteAmmesso(utente), "ammesso");
}

// Each row supplies the user file, the system file, the host being connected to and the
// StrictHostKeyChecking value expected. An empty value means no setting applies to that host.
void TestIndirizzoCodifica::valoreDallaConfigurazione_data() {
    QTest::addColumn<QByteArray>("utente");
    QTest::addColumn<QByteArray>("sistema");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("valore");
    // h is the host for most rows; the rows that test patterns pass their own host.
    const QString h = QStringLiteral("server.lan");
    QTest::newRow("assente") << QByteArray("User orvena\n") << QByteArray() << h << "";
    QTest::newRow("chiave e valore")
        << QByteArray("StrictHostKeyChecking yes\n") << QByteArray() << h << "yes";
    QTest::newRow("uguale, maiuscole")
        << QByteArray("stricthostkeychecking=accept-new\n") << QByteArray() << h << "accept-new";
    // Keyword and value may be separated by spaces, a tab, or '=' with spaces around it. Leading
    // whitespace and a trailing CR are ignored, and the keyword matches in any case.
    QTest::newRow("uguale tra spazi, tab, CRLF")
        << QByteArray("\t StrictHostKeyChecking = no  \r\n") << QByteArray() << h << "no";
    QTest::newRow("tabulazione") << QByteArray("STRICTHOSTKEYCHECKING\tyes\n") << QByteArray() << h
                                 << "yes";
    QTest::newRow("tra virgolette")
        << QByteArray("StrictHostKeyChecking \"ask\"\n") << QByteArray() << h << "ask";
    // A line starting with # is skipped, and a # after the value starts a comment, so only no
    // remains.
    QTest::newRow("commenti") << QByteArray("# StrictHostKeyChecking yes\n"
                                            "StrictHostKeyChecking no # perché sì\n")
                              << QByteArray() << h << "no";
    // The first value found wins, so the later yes is ignored.
    QTest::newRow("vince il primo") << QByteArray("StrictHostKeyChecking accept-new\n"
                                                  "StrictHostKeyChecking yes\n")
                                    << QByteArray() << h << "accept-new";
    QTest::newRow("parola simile")
        << QByteArray("StrictHostKeyCheckingX yes\n") << QByteArray() << h << "";
    // A keyword with no value is skipped rather than taken as the first value, so the next line's
    // yes is used.
    QTest::newRow("senza valore") << QByteArray("StrictHostKeyChecking\n"
                                                "StrictHostKeyChecking yes\n")
                                  << QByteArray() << h << "yes";
    QTest::newRow("altro host") << QByteArray("Host altro.lan\n  StrictHostKeyChecking yes\n")
                                << QByteArray() << h << "";
    // A Host line opens a block that applies only if one of its patterns matches. Here the first
    // block is skipped and the second supplies no.
    QTest::newRow("blocco giusto dopo uno sbagliato")
        << QByteArray("Host altro.lan\n  StrictHostKeyChecking yes\n"
                      "Host server.lan\n  StrictHostKeyChecking no\n")
        << QByteArray() << h << "no";
    // Lines before any Host apply to every host and come first, so they beat the later matching
    // block: the result is ask, not yes.
    QTest::newRow("prima di ogni Host vale per tutti")
        << QByteArray("StrictHostKeyChecking ask\nHost server.lan\n StrictHostKeyChecking yes\n")
        << QByteArray() << h << "ask";
    // * matches any run of characters and ? matches exactly one. server?.lan fits server7.lan but
    // not server.lan, which has nothing between server and .lan.
    QTest::newRow("asterisco") << QByteArray("Host *.lan\n StrictHostKeyChecking yes\n")
                               << QByteArray() << h << "yes";
    QTest::newRow("asterisco che non corrisponde")
        << QByteArray("Host *.it\n StrictHostKeyChecking yes\n") << QByteArray() << h << "";
    QTest::newRow("punto interrogativo") << QByteArray("Host server?.lan\n"
                                                       " StrictHostKeyChecking yes\n")
                                         << QByteArray() << "server7.lan"
                                         << "yes";
    QTest::newRow("punto interrogativo vuole un carattere")
        << QByteArray("Host server?.lan\n StrictHostKeyChecking yes\n") << QByteArray() << h << "";
    // Host patterns are compared without regard to case.
    QTest::newRow("maiuscole nell'host") << QByteArray("Host SERVER.lan\n"
                                                       " StrictHostKeyChecking yes\n")
                                         << QByteArray() << "Server.LAN"
                                         << "yes";
    // Patterns may be separated by spaces or, in the next row, by commas; any single match is
    // enough.
    QTest::newRow("più modelli su una riga")
        << QByteArray("Host uno.lan due.lan server.lan\n StrictHostKeyChecking yes\n")
        << QByteArray() << h << "yes";
    QTest::newRow("modelli con la virgola")
        << QByteArray("Host uno.lan,server.lan\n StrictHostKeyChecking yes\n") << QByteArray() << h
        << "yes";
    // A matching !pattern excludes the whole block even though * also matches. server.lan
    // therefore falls through to the later Host * and gets accept-new.
    QTest::newRow("negazione") << QByteArray("Host * !server.lan\n StrictHostKeyChecking yes\n"
                                             "Host *\n StrictHostKeyChecking accept-new\n")
                               << QByteArray() << h << "accept-new";
    QTest::newRow("negazione che non corrisponde")
        << QByteArray("Host * !altro.lan\n StrictHostKeyChecking yes\n") << QByteArray() << h
        << "yes";
    // A block holding only negated patterns never matches: a negation can exclude a host but never
    // include one.
    QTest::newRow("solo negazione") << QByteArray("Host !altro.lan\n"
                                                  " StrictHostKeyChecking yes\n")
                                    << QByteArray() << h << "";
    // An IPv6 literal is used as a plain pattern, and its colons are not treated as separators.
    QTest::newRow("indirizzo ipv6")
        << QByteArray("Host ::1\n StrictHostKeyChecking yes\n") << QByteArray() << "::1"
        << "yes";
    // Match all matches every host and ends the Host block before it.
    QTest::newRow("Match all") << QByteArray("Host altro.lan\nMatch all\n"
                                             " StrictHostKeyChecking yes\n")
                               << QByteArray() << h << "yes";
    // A Match form other than all is expected not to match, so its block is skipped even though
    // its host would fit.
    QTest::newRow("altri Match non corrispondono")
        << QByteArray("Match host server.lan\n StrictHostKeyChecking yes\n"
                      "Match all\n StrictHostKeyChecking no\n")
        << QByteArray() << h << "no";
    // The user file is read before the system file, so its accept-new beats the system's yes. The
    // system file supplies the value only when the user file has none for the host, as in the next
    // row.
    QTest::newRow("l'utente prima del sistema")
        << QByteArray("Host *\n StrictHostKeyChecking accept-new\n")
        << QByteArray("StrictHostKeyChecking yes\n") << h << "accept-new";
    QTest::newRow("il sistema quando l'utente tace")
        << QByteArray("Host altro.lan\n StrictHostKeyChecking no\n")
        << QByteArray("Host *\n StrictHostKeyChecking yes\n") << h << "yes";
    // A file begins for every host, whatever block the file before ended in.
    QTest::newRow("ogni file riparte per tutti")
        << QByteArray("Host altro.lan\n") << QByteArray("StrictHostKeyChecking yes\n") << h
        << "yes";
}

void TestIndirizzoCodifica::valoreDallaConfigurazione() {
    QFETCH(QByteArray, utente);
    QFETCH(QByteArray, sistema);
    QFETCH(QString, host);
    // Files are passed in reading order, each with the directory against which its relative
    // Include paths are resolved.
    const QString valore = ValoreConfigurazioneSsh(
        {{utente, QStringLiteral("/home/u/.ssh")}, {sistema, QStringLiteral("/etc/ssh")}}, host,
        QStringLiteral("StrictHostKeyChecking"));
    QTEST(valore, "valore");
}

// Each row gives the user file, the value expected for server.lan, and the paths the reader is
// asked for, in order. The map in fileInclusi supplies the content of each path.
void TestIndirizzoCodifica::fileInclusi_data() {
    QTest::addColumn<QByteArray>("utente");
    QTest::addColumn<QString>("valore");
    QTest::addColumn<QStringList>("letti");
    // A relative path is joined to the file's directory, and the glob reaches the reader
    // unexpanded; the test reader keys its content on the pattern itself.
    QTest::newRow("relativo alla cartella ssh")
        << QByteArray("Include conf.d/*.conf\n") << "yes"
        << QStringList{QStringLiteral("/home/u/.ssh/conf.d/*.conf")};
    // The included file's blocks end with it.
    QTest::newRow("assoluto") << QByteArray("Include /etc/extra\nStrictHostKeyChecking no\n")
                              << "no" << QStringList{QStringLiteral("/etc/extra")};
    // The keyword matches in any case, and ~ is passed to the reader unexpanded.
    QTest::newRow("dalla home") << QByteArray("include ~/.ssh/altro\n") << "accept-new"
                                << QStringList{QStringLiteral("~/.ssh/altro")};
    // An Include inside a non-matching Host block is never read, so the reader receives no
    // request.
    QTest::newRow("in un blocco che non corrisponde")
        << QByteArray("Host altro.lan\n Include /etc/extra\n") << "" << QStringList{};
    // Both paths are read in order. /etc/extra only has a block for altro.lan, so the value comes
    // from ~/.ssh/altro.
    QTest::newRow("più file su una riga")
        << QByteArray("Include /etc/extra ~/.ssh/altro\n") << "accept-new"
        << QStringList{QStringLiteral("/etc/extra"), QStringLiteral("~/.ssh/altro")};
    // A file that includes itself is read 16 times and then abandoned, yielding no value instead
    // of recursing without end.
    QTest::newRow("un file che include sé stesso")
        << QByteArray("Include se-stesso\n") << ""
        << QStringList(16, QStringLiteral("/home/u/.ssh/se-stesso"));
}

void TestIndirizzoCodifica::fileInclusi() {
    QFETCH(QByteArray, utente);
    const QMap<QString, QByteArray> file{
        {QStringLiteral("/home/u/.ssh/conf.d/*.conf"),
         "Host server.lan\n StrictHostKeyChecking yes\n"},
        {QStringLiteral("/etc/extra"), "Host altro.lan\n StrictHostKeyChecking yes\n"},
        {QStringLiteral("~/.ssh/altro"), "StrictHostKeyChecking accept-new\n"},
        {QStringLiteral("/home/u/.ssh/se-stesso"), "Include se-stesso\n"},
    };
    QStringList letti;
    // The reader records every requested path and returns a list of contents, empty for a path the
    // map lacks, so an unknown file adds nothing.
    const auto leggi = [&](const QString& percorso) {
        letti << percorso;
        return file.contains(percorso) ? QList<QByteArray>{file.value(percorso)}
                                       : QList<QByteArray>{};
    };
    const QString valore = ValoreConfigurazioneSsh({{utente, QStringLiteral("/home/u/.ssh")}},
                                                   QStringLiteral("server.lan"),
                                                   QStringLiteral("StrictHostKeyChecking"), leggi);
    QTEST(valore, "valore");
    QTEST(letti, "letti");
}

// Empty and ask map to Chiedi; yes and true (in any case, as Yes shows) map to Rifiuta;
// accept-new, no, off and false map to accepting new keys. Any other value yields no result.
void TestIndirizzoCodifica::controlloChiaveDalValore_data() {
    QTest::addColumn<QString>("valore");
    QTest::addColumn<QString>("controllo");
    QTest::newRow("assente") << ""
                             << "chiedi";
    QTest::newRow("ask") << "ask"
                         << "chiedi";
    QTest::newRow("yes") << "yes"
                         << "rifiuta";
    QTest::newRow("Yes") << "Yes"
                         << "rifiuta";
    QTest::newRow("true") << "true"
                          << "rifiuta";
    QTest::newRow("accept-new") << "accept-new"
                                << "accetta nuove";
    QTest::newRow("no") << "no"
                        << "accetta nuove";
    QTest::newRow("off") << "off"
                         << "accetta nuove";
    QTest::newRow("false") << "false"
                           << "accetta nuove";
    QTest::newRow("sconosciuto") << "forse"
                                 << "non valido";
}

void TestIndirizzoCodifica::controlloChiaveDalValore() {
    QFETCH(QString, valore);
    const std::optional<ControlloChiaveServer> controllo = ControlloChiaveDaValore(valore);
    // An empty optional is the not-valid case. This keeps an unknown value such as forse apart
    // from a missing one, which maps to Chiedi.
    const QString nome = !controllo                                     ? "non valido"
                         : *controllo == ControlloChiaveServer::Chiedi  ? "chiedi"
                         : *controllo == ControlloChiaveServer::Rifiuta ? "rifiuta"
                                                                        : "accetta nuove";
    QTEST(nome, "controllo");
}

// The words cover what a POSIX shell treats specially: quotes, $, backquotes, command separators,
// a newline, globs, tilde, a leading dash, the empty word and non-ASCII text.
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
    // printf '[%s]' repeats its format for each argument, so a quoted word that split into two
    // would print [a][b] and fail the comparison.
    const QByteArray uscita = EseguiLocale(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '[%s]' ") + QuotaPerShell(parola)});
    QCOMPARE(QString::fromUtf8(uscita), QLatin1Char('[') + parola + QLatin1Char(']'));
}

// Each row pairs the raw bytes of a server line with the text expected. Bytes that are not valid
// UTF-8 are expected to read as Latin-1, as the caffè and città rows show.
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
    // Encoding must give back the original bytes, so a name read as Latin-1 goes back as Latin-1,
    // not UTF-8.
    QCOMPARE(CodificaPerServer(testo), riga);
    // Inside a longer path the name keeps its bytes, the rest is UTF-8.
    const QString percorso = QString::fromUtf8("/usr/orvena/perché/") + testo;
    QCOMPARE(CodificaPerServer(percorso), QByteArray("/usr/orvena/perch\xc3\xa9/") + riga);
}

// QTEST_MAIN supplies main() and runs every slot. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestIndirizzoCodifica)
#include "test_indirizzo_codifica.moc"
