// Reading the command line and handing the chosen mode to the transfer window.
#include "startup/ArgomentiProcesso.h"
#include "startup/FormMenu.h"
#include "supporto/Finti.h"
#include "transfer_window/FormCopia.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Each *_data slot fills a table whose rows drive the slot of the same name, which runs once per
// row; QFETCH reads a column into a local of the same name and QTEST compares a value with the
// current row's column.
class TestRigaComando : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void analizzaParametri_data();
    void analizzaParametri();
    void rigaComandoDiWindows_data();
    void rigaComandoDiWindows();
    void modalitaDaForma_data();
    void modalitaDaForma();
    void codiceSconosciutoNonApreFinestra();
    void finestraRiceveValoriEChiudeConPicChiudi_data();
    void finestraRiceveValoriEChiudeConPicChiudi();
};

// Each row gives the argument text and the host, company and form the parser must return, an empty
// cell meaning the field stays empty. Option letters match in either case, only the -f value is
// upper-cased, and -h and -c keep their values as typed.
void TestRigaComando::analizzaParametri_data() {
    QTest::addColumn<QString>("argomenti");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ditta");
    QTest::addColumn<QString>("forma");

    QTest::newRow("nessun argomento") << ""
                                      << ""
                                      << ""
                                      << "";
    QTest::newRow("esempio del programma") << "-h 128.0.0.1 -c 750 -f B"
                                           << "128.0.0.1"
                                           << "750"
                                           << "B";
    QTest::newRow("senza -f") << "-h 128.0.0.1 -c 750"
                              << "128.0.0.1"
                              << "750"
                              << "";
    // The -f value comes back upper-cased: 'rp' gives 'RP'.
    QTest::newRow("valore -f minuscolo") << "-h x -c 1 -f rp"
                                         << "x"
                                         << "1"
                                         << "RP";
    QTest::newRow("lettere maiuscole") << "-H x -C 1 -F RP"
                                       << "x"
                                       << "1"
                                       << "RP";
    QTest::newRow("valori mantengono le maiuscole") << "-h Server.Local -c abc"
                                                    << "Server.Local"
                                                    << "abc"
                                                    << "";
    // The word after -f is the empty text between the two spaces, so the form stays empty.
    QTest::newRow("-f seguito da due spazi") << "-h x -c 1 -f  "
                                             << "x"
                                             << "1"
                                             << "";
    // The word after -h becomes the host even though it is an option, and -c is still read as an
    // option afterwards: the same word serves as a value and as an option.
    QTest::newRow("-h seguito da -c") << "-h -c 750"
                                      << "-c"
                                      << "750"
                                      << "";
    // A repeated option keeps its last value.
    QTest::newRow("-h due volte") << "-h primo -c 1 -h secondo"
                                  << "secondo"
                                  << "1"
                                  << "";
    // An option must be a word of its own: '-h' glued to its value is neither recognised nor
    // split, so both fields stay empty.
    QTest::newRow("lettera attaccata al valore") << "-h128.0.0.1 -c750"
                                                 << ""
                                                 << ""
                                                 << "";
    // An option that is the last word has no value and leaves its field empty without disturbing
    // the others.
    QTest::newRow("opzione ultima parola") << "-c 750 -h"
                                           << ""
                                           << "750"
                                           << "";
    // Two spaces split out an empty word, which -h takes as its value; -c is still read.
    QTest::newRow("due spazi danno una parola vuota") << "-h  -c 750"
                                                      << ""
                                                      << "750"
                                                      << "";
    QTest::newRow("parole ignorate") << "pippo -h x pluto -c 9"
                                     << "x"
                                     << "9"
                                     << "";
    // The host value is taken whole, with a user name before '@', brackets and a port.
    QTest::newRow("utente e porta") << "-h orvena@[::1]:2222 -c 750"
                                    << "orvena@[::1]:2222"
                                    << "750"
                                    << "";
}

void TestRigaComando::analizzaParametri() {
    QFETCH(QString, argomenti);
    const ParametriRiga parametri = AnalizzaParametri(argomenti);
    QTEST(parametri.ParametroHost, "host");
    QTEST(parametri.ParametroDitta, "ditta");
    QTEST(parametri.Forma, "forma");
}

// Each row gives a whole process command line and the argument text expected once the program name
// and the blanks after it are removed. A quoted name may hold spaces, an unquoted one ends at the
// first blank, and text right after the closing quote is kept.
void TestRigaComando::rigaComandoDiWindows_data() {
    QTest::addColumn<QString>("riga");
    QTest::addColumn<QString>("argomenti");
    QTest::newRow("nome tra virgolette con spazi")
        << R"("C:\Program Files\Travasatore\Travasatore.exe" -h 128.0.0.1 -c 750)"
        << "-h 128.0.0.1 -c 750";
    QTest::newRow("nome senza virgolette") << R"(C:\Travasatore\Travasatore.exe -f RP)"
                                           << "-f RP";
    QTest::newRow("solo il nome") << "Travasatore.exe"
                                  << "";
    QTest::newRow("solo il nome tra virgolette e uno spazio") << "\"Travasatore.exe\" "
                                                              << "";
    // The blanks after the name go; those between and after the words stay.
    QTest::newRow("spazi e tab dopo il nome") << "Travasatore.exe \t  -h x  -c 1 "
                                              << "-h x  -c 1 ";
    QTest::newRow("argomenti attaccati alle virgolette") << "\"Travasatore.exe\"-h x"
                                                         << "-h x";
    // An opening quote that is never closed takes the rest of the line as the name, leaving no
    // arguments.
    QTest::newRow("virgolette non chiuse") << "\"C:\\Programmi\\Travasatore.exe -h x"
                                           << "";
    QTest::newRow("riga vuota") << ""
                                << "";
    QTest::newRow("lettere non ASCII") << "Travasatore.exe -h città -c 7"
                                       << "-h città -c 7";
}

void TestRigaComando::rigaComandoDiWindows() {
    QFETCH(QString, riga);
    QTEST(ArgomentiDaRigaComando(riga), "argomenti");
}

// Each row maps a form code to a mode name: an empty code gives BONIFICI and an unknown one the
// empty text. The match is case-sensitive, so the parser's upper-casing is what lets '-f rp' reach
// RIBAPASSIVE.
void TestRigaComando::modalitaDaForma_data() {
    QTest::addColumn<QString>("forma");
    QTest::addColumn<QString>("modalita");
    QTest::newRow("B") << "B"
                       << "BONIFICI";
    QTest::newRow("vuota") << ""
                           << "BONIFICI";
    QTest::newRow("RP") << "RP"
                        << "RIBAPASSIVE";
    QTest::newRow("RA") << "RA"
                        << "RIBAATTIVE";
    QTest::newRow("L") << "L"
                       << "COPIALIBERA";
    QTest::newRow("R da sola") << "R"
                               << "";
    QTest::newRow("minuscola non confrontata") << "rp"
                                               << "";
}

void TestRigaComando::modalitaDaForma() {
    QFETCH(QString, forma);
    QTEST(ModalitaDaForma(forma), "modalita");
}

// With form 'R', which maps to no mode, loading the menu must open no window, show no message and
// never read the fake clock. A 10 ms timer watches for a modal window meanwhile and closes any it
// finds, so a wrongly opened window is recorded instead of blocking the test.
void TestRigaComando::codiceSconosciutoNonApreFinestra() {
    ServiziTest finti;
    bool apparsa = false;
    QTimer sonda;
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget()) {
            apparsa = true;
            QApplication::activeModalWidget()->close();
        }
    });
    // The timer starts before Form_Load because its ticks can only arrive from an event loop run
    // inside that call.
    sonda.start(10);
    FormMenu formMenu(QStringLiteral("-h x -c 750 -f R"), finti.Servizi_());
    formMenu.Form_Load();
    // The form code is kept as given even though it names no mode.
    QCOMPARE(formMenu.Forma, QStringLiteral("R"));
    QVERIFY(!apparsa);
    QVERIFY(finti.messaggi.mostrati.isEmpty());
    QCOMPARE(finti.orologio.letture, 0);
}

// Each row gives the arguments and the values the transfer window must hold once on screen:
// options and the -f value in any case, and mode BONIFICI when -f is absent.
void TestRigaComando::finestraRiceveValoriEChiudeConPicChiudi_data() {
    QTest::addColumn<QString>("argomenti");
    QTest::addColumn<QString>("modalita");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ditta");
    QTest::newRow("bonifici predefinito") << "-h 127.0.0.1 -c 750"
                                          << "BONIFICI"
                                          << "127.0.0.1"
                                          << "750";
    QTest::newRow("riba passive") << "-f rp -h s -c Ab"
                                  << "RIBAPASSIVE"
                                  << "s"
                                  << "Ab";
    QTest::newRow("riba attive") << "-h s -c 1 -F RA"
                                 << "RIBAATTIVE"
                                 << "s"
                                 << "1";
    QTest::newRow("copia libera") << "-h s -c 1 -f l"
                                  << "COPIALIBERA"
                                  << "s"
                                  << "1";
    // With no arguments the host is empty; the window still opens, and one 'Manca HostIP' message
    // is expected for it.
    QTest::newRow("nessun argomento") << ""
                                      << "BONIFICI"
                                      << ""
                                      << "";
}

void TestRigaComando::finestraRiceveValoriEChiudeConPicChiudi() {
    QFETCH(QString, argomenti);
    ServiziTest finti;
    FormCopia* vista = nullptr;
    QString host, ditta, modalita;
    // The set-up runs before the modal display: wait until the window is on screen.
    QTimer sonda;
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        // The cast gives null while the active modal window is not the transfer window, so the
        // probe waits for a later tick.
        vista = qobject_cast<FormCopia*>(QApplication::activeModalWidget());
        if (!vista || !vista->isVisible()) {
            return;
        }
        // Stopped before the click so no later tick runs the probe on a closing window.
        sonda.stop();
        host = vista->HostIP;
        ditta = vista->CodiceDitta;
        modalita = vista->FormOpzione;
        // Closing with PicChiudi ends the modal display, after which Form_Load returns.
        QTest::mouseClick(vista->PicChiudi, Qt::LeftButton);
    });
    sonda.start(10);
    FormMenu formMenu(argomenti, finti.Servizi_());
    formMenu.Form_Load();
    // Form_Load returns only once the window is closed.
    QVERIFY(vista != nullptr);
    QTEST(host, "host");
    QTEST(ditta, "ditta");
    QTEST(modalita, "modalita");
    // topLevelWidgets also lists hidden windows, so this checks that the transfer window was
    // destroyed on close, not just hidden.
    const auto aperte = QApplication::topLevelWidgets();
    for (QWidget* w : aperte) {
        QVERIFY(!qobject_cast<FormCopia*>(w));
    }
    // An empty host gets exactly one message, starting with 'Manca HostIP'; every other row gets
    // none.
    if (host.isEmpty()) {
        QCOMPARE(finti.messaggi.mostrati.size(), 1);
        QVERIFY(finti.messaggi.mostrati.first().startsWith(QStringLiteral("Manca HostIP")));
    } else {
        QVERIFY(finti.messaggi.mostrati.isEmpty());
    }
}

QTEST_MAIN(TestRigaComando)
#include "test_riga_comando.moc"
