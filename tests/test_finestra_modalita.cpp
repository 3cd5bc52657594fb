// The transfer window's modes: the set-up of each mode, the nested set-up when the program
// selects an option button, the missing parameters, the two input areas and the frame clicks.
#include "paths/Piattaforma.h"
#include "supporto/ApriFinestra.h"
#include "supporto/Finti.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// A window set up for its mode but not shown yet: MostraFinestra shows it with its set-up,
// Form_Load runs it as the program does.
struct Finestra {
    // Declared before form, so it is destroyed after it; the form is built from this object's
    // services, and the tests read and set its fake clock and message log.
    ServiziTest finti;
    // Created in the constructor body, after finti exists. Held by pointer so the tests can hand
    // it to MostraFinestra, exec it, or call Form_Load on it.
    std::unique_ptr<FormCopia> form;

    // Only stores the three start parameters and runs no set-up. The default company code 750 is
    // the one the expected server paths use, such as "/usr/orvena/DOCBON/750/".
    explicit Finestra(const QString& modalita, const QString& host = QStringLiteral("127.0.0.1"),
                      const QString& ditta = QStringLiteral("750")) {
        form = std::make_unique<FormCopia>(finti.Servizi_());
        form->HostIP = host;
        form->CodiceDitta = ditta;
        form->FormOpzione = modalita;
    }
};

// Checks the four option buttons in a fixed order and returns the first one checked, or nullptr
// when none is. VerificaComeDisegnata relies on the nullptr to show that no mode was ever set up.
QRadioButton* OpzioneSelezionata(FormCopia& f) {
    for (QRadioButton* o : {f.OptBonifici, f.OptRibaPassive, f.OptRibaAttive, f.OptCopiaLibera}) {
        if (o->isChecked()) {
            return o;
        }
    }
    return nullptr;
}

// The two input areas must be exact opposites. With attiva true, the date/time frame and its
// labels take the panel colour, the combos and the list take the input colour and are enabled, and
// the free-copy frame takes the background colour with TextOrigine disabled. With attiva false
// every one of these is swapped.
void VerificaAreaDataOraAttiva(FormCopia& f, bool attiva) {
    const QColor attivoPannello = attiva ? ColorePannello() : ColoreSfondo();
    const QColor attivoInput = attiva ? ColoreInput() : ColoreSfondo();
    QCOMPARE(SfondoDi(f.FrameDataOra), attivoPannello);
    QCOMPARE(SfondoDi(f.LabelDataOrigine), attivoPannello);
    QCOMPARE(SfondoDi(f.LabelOraOrigine), attivoPannello);
    QCOMPARE(SfondoDi(f.ComboDirOrvenaData), attivoInput);
    QCOMPARE(SfondoDi(f.ComboDirOrvenaOra), attivoInput);
    QCOMPARE(SfondoDi(f.ListOrigine), attivoInput);
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.LabelDataOrigine, f.ComboDirOrvenaData,
                                         f.LabelOraOrigine, f.ComboDirOrvenaOra, f.ListOrigine}) {
        QCOMPARE(w->isEnabled(), attiva);
    }
    // The free-copy frame and its text box take the colours the date/time area does not.
    QCOMPARE(SfondoDi(f.FrameLibera), attiva ? ColoreSfondo() : ColorePannello());
    QCOMPARE(SfondoDi(f.TextOrigine), attiva ? ColoreSfondo() : ColoreInput());
    QCOMPARE(f.TextOrigine->isEnabled(), !attiva);
    // No procedure ever disables the frames.
    QVERIFY(f.FrameDataOra->isEnabled());
    QVERIFY(f.FrameLibera->isEnabled());
    // The window's own record of the active area has to agree with what is painted.
    QCOMPARE(f.StatoModoDataOra(), attiva);
    // Switching the date/time area off also empties its two combos and its list, so no stale dates
    // stay behind a disabled control.
    if (!attiva) {
        QCOMPARE(f.ComboDirOrvenaData->count(), 0);
        QCOMPARE(f.ComboDirOrvenaOra->count(), 0);
        QCOMPARE(f.ListOrigine->count(), 0);
    }
}

// The state a window keeps when its set-up stopped before doing anything: the generic title, no
// option checked, empty inputs and labels, and both frames in the panel colour.
void VerificaComeDisegnata(FormCopia& f) {
    QCOMPARE(f.windowTitle(), QStringLiteral("Copia tracciato"));
    QCOMPARE(OpzioneSelezionata(f), nullptr);
    QCOMPARE(f.ComboDirOrvenaData->count(), 0);
    QCOMPARE(f.ComboDirOrvenaOra->count(), 0);
    QCOMPARE(f.ListOrigine->count(), 0);
    QVERIFY(f.TextOrigine->text().isEmpty());
    QVERIFY(f.LabelDestinazione->text().isEmpty());
    QCOMPARE(SfondoDi(f.FrameDataOra), ColorePannello());
    QCOMPARE(SfondoDi(f.FrameLibera), ColorePannello());
}

} // namespace

class TestFinestraModalita : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void impostazionePerModalita_data();
    void impostazionePerModalita();
    void letturaOrologio_data();
    void letturaOrologio();
    void nomeFileTempDaiSecondi_data();
    void nomeFileTempDaiSecondi();
    void esempioParametri_data();
    void esempioParametri();
    void parametroMancante_data();
    void parametroMancante();
    void clicCorniceTornaAllUltimaModalita();
    void clicSuControlloDisabilitatoRaggiungeLaCornice();
    void testoLiberoTraRibaAttiveECopiaLibera();
    void tornandoAiBonificiIlTestoSiSvuota();
    void abilitaDueVolteComeUna();
    void escNonChiudeAltF4Chiude();
};

// Each row gives a start mode and what its first display must show: title, server folder, checked
// button, active area, text box content and whether it is read-only.
void TestFinestraModalita::impostazionePerModalita_data() {
    QTest::addColumn<QString>("modalita");
    QTest::addColumn<QString>("titolo");
    QTest::addColumn<QString>("cartellaServer");
    QTest::addColumn<QString>("opzione");
    QTest::addColumn<bool>("dataOra");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<bool>("solaLettura");

    QTest::newRow("bonifici") << "BONIFICI"
                              << "Copia tracciato bonifici"
                              << "/usr/orvena/DOCBON/750/"
                              << "OptBonifici" << true << "" << false;
    QTest::newRow("riba passive") << "RIBAPASSIVE"
                                  << "Copia tracciato RIBA passive"
                                  << "/usr/orvena/RIBPAS/750/"
                                  << "OptRibaPassive" << true << "" << false;
    // Riba attive has no server folder at its first display, and a fixed, read-only source path in
    // the free-copy area.
    QTest::newRow("riba attive") << "RIBAATTIVE"
                                 << "Copia tracciato RIBA attive"
                                 << ""
                                 << "OptRibaAttive" << false << "/usr/orvena/tmp/docrib" << true;
    // Copia libera starts with an empty, editable text box and no server folder.
    QTest::newRow("copia libera") << "COPIALIBERA"
                                  << "Copia libera da Server a PC"
                                  << ""
                                  << "OptCopiaLibera" << false << "" << false;
}

void TestFinestraModalita::impostazionePerModalita() {
    QFETCH(QString, modalita);
    QFETCH(bool, dataOra);
    Finestra f(modalita);
    // MostraFinestra returns false when the window could not be shown, and the test stops there.
    QVERIFY(MostraFinestra(*f.form));
    QTEST(f.form->windowTitle(), "titolo");
    QTEST(f.form->StatoCartellaServer(), "cartellaServer");
    QVERIFY(OpzioneSelezionata(*f.form));
    QTEST(OpzioneSelezionata(*f.form)->objectName(), "opzione");
    QCOMPARE(f.form->FormOpzione, modalita);
    VerificaAreaDataOraAttiva(*f.form, dataOra);
    QTEST(f.form->TextOrigine->text(), "testo");
    QTEST(f.form->TextOrigine->isReadOnly(), "solaLettura");
    // Each area remembers its own last mode, and the first display already records the start mode
    // in the area it activated.
    QCOMPARE(dataOra ? f.form->StatoUltimaOpzioneDataOra() : f.form->StatoUltimaOpzioneLibera(),
             modalita);
    // Valid parameters must produce no message at all. The messages are joined with '|' only so
    // that a failure prints them.
    QVERIFY2(f.finti.messaggi.mostrati.isEmpty(),
             qPrintable(f.finti.messaggi.mostrati.join(QLatin1Char('|'))));
    if (modalita == QLatin1String("COPIALIBERA")) {
        // The set-up's focus step does nothing while the window is not on screen yet, and puts
        // the caret in the text box once it is.
        QVERIFY(QApplication::focusWidget() != f.form->TextOrigine);
        // The click lands inside the free-copy frame, which runs the set-up again now that the
        // window is on screen.
        QTest::mouseClick(f.form->FrameLibera, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(QApplication::focusWidget(), f.form->TextOrigine);
    }
}

void TestFinestraModalita::letturaOrologio_data() {
    // The clock is read once per set-up: twice when the set-up selects a button that was not
    // selected, since that selection runs a whole set-up nested inside it.
    QTest::addColumn<QString>("modalita");
    QTest::addColumn<QString>("azione");
    QTest::addColumn<int>("letture");
    // Both first displays read the clock twice: once for the outer set-up and once for the nested
    // one that checking the button starts.
    QTest::newRow("prima visualizzazione bonifici") << "BONIFICI"
                                                    << "" << 2;
    QTest::newRow("prima visualizzazione copia libera") << "COPIALIBERA"
                                                        << "" << 2;
    // Clicking a different button runs exactly one set-up.
    QTest::newRow("clic su un'altra opzione") << "BONIFICI"
                                              << "OptRibaAttive" << 1;
    // Clicking the button that is already checked starts no set-up, so the clock is not read.
    QTest::newRow("clic sull'opzione già scelta") << "BONIFICI"
                                                  << "OptBonifici" << 0;
    // On the frame of the area already active, the click re-runs a single set-up.
    QTest::newRow("clic sulla cornice dell'area attiva") << "RIBAPASSIVE"
                                                         << "FrameDataOra" << 1;
    // On the frame of the inactive area, the click checks a button that was not checked, so one
    // set-up nests inside another: two reads.
    QTest::newRow("clic sulla cornice dell'area spenta") << "RIBAATTIVE"
                                                         << "FrameDataOra" << 2;
}

void TestFinestraModalita::letturaOrologio() {
    QFETCH(QString, modalita);
    QFETCH(QString, azione);
    Finestra f(modalita);
    QVERIFY(MostraFinestra(*f.form));
    if (!azione.isEmpty()) {
        // The counter is reset after the first display, so only the reads caused by the click are
        // counted.
        f.finti.orologio.letture = 0;
        // The action column holds an objectName, which findChild looks up.
        auto* bersaglio = f.form->findChild<QWidget*>(azione);
        QVERIFY(bersaglio);
        QTest::mouseClick(bersaglio, Qt::LeftButton, {}, QPoint(4, 4));
    }
    QTEST(f.finti.orologio.letture, "letture");
}

// The temporary name is the number of seconds written in decimal with no padding: 7 gives "7",
// 86399 gives "86399".
void TestFinestraModalita::nomeFileTempDaiSecondi_data() {
    QTest::addColumn<int>("secondi");
    QTest::addColumn<QString>("nome");
    QTest::newRow("mezzanotte") << 0 << "0";
    QTest::newRow("nei primi dieci secondi") << 7 << "7";
    QTest::newRow("mezzogiorno") << 43200 << "43200";
    QTest::newRow("ultimo secondo") << 86399 << "86399";
}

void TestFinestraModalita::nomeFileTempDaiSecondi() {
    QFETCH(int, secondi);
    Finestra f(QStringLiteral("COPIALIBERA"));
    // Set before the window is shown, because the name is taken from the clock during the set-up.
    f.finti.orologio.secondi = secondi;
    QVERIFY(MostraFinestra(*f.form));
    QTEST(f.form->StatoNomeFileTemp(), "nome");
}

void TestFinestraModalita::esempioParametri_data() {
    QTest::addColumn<QString>("eseguibile");
    QTest::addColumn<bool>("regoleWindows");
    QTest::addColumn<QString>("esempio");
    QTest::newRow("windows") << "Travasatore" << true << "Travasatore.exe -h 128.0.0.1 -c 750";
    QTest::newRow("altrove") << "Travasatore" << false << "Travasatore -h 128.0.0.1 -c 750";
    QTest::newRow("altro nome su windows") << "Copia2" << true << "Copia2.exe -h 128.0.0.1 -c 750";
}

void TestFinestraModalita::esempioParametri() {
    QFETCH(QString, eseguibile);
    QFETCH(bool, regoleWindows);
    QTEST(EsempioParametri(eseguibile, regoleWindows), "esempio");
}

void TestFinestraModalita::parametroMancante_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ditta");
    QTest::addColumn<QString>("messaggio");
    // The fixed tail of every example; the message adds it after the program name.
    const QString esempio = QStringLiteral(" -h 128.0.0.1 -c 750");
    // On Windows the example names the program with its extension.
    const QString nome = NomeEseguibile() + (SuWindows ? QStringLiteral(".exe") : QString());
    QTest::newRow("host mancante") << ""
                                   << "750"
                                   << "Manca HostIP nei parametri. Esempio: " + nome + esempio;
    // A non-empty host ("s") isolates the missing company code.
    QTest::newRow("ditta mancante")
        << "s"
        << ""
        << "Manca Codice Ditta nei parametri. Esempio: " + nome + esempio;
    // When both parameters are missing, only the host message is shown, because the host is
    // checked first.
    QTest::newRow("entrambi: prima l'host")
        << ""
        << ""
        << "Manca HostIP nei parametri. Esempio: " + nome + esempio;
}

// A missing parameter stops the set-up at its message. The window stays as designed and the clock
// is never read.
void TestFinestraModalita::parametroMancante() {
    QFETCH(QString, host);
    QFETCH(QString, ditta);
    QFETCH(QString, messaggio);
    Finestra f(QStringLiteral("BONIFICI"), host, ditta);
    QVERIFY(MostraFinestra(*f.form));
    QCOMPARE(f.finti.messaggi.mostrati, QStringList{messaggio});
    VerificaComeDisegnata(*f.form);
    QCOMPARE(f.finti.orologio.letture, 0);

    // Every later click runs the set-up again, which stops at the same message.
    QTest::mouseClick(f.form->OptRibaAttive, Qt::LeftButton, {}, QPoint(4, 4));
    // The clicked button's set-up runs into the same check and adds a second, identical message.
    QCOMPARE(f.finti.messaggi.mostrati, (QStringList{messaggio, messaggio}));
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Copia tracciato"));
    QVERIFY(f.form->TextOrigine->text().isEmpty());
    QTest::mouseClick(f.form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    // The frame click is a third set-up and a third message.
    QCOMPARE(f.finti.messaggi.mostrati.size(), 3);
    // None of these set-ups sends any command to the server.
    QCOMPARE(f.finti.remoteHostMuto.comandi.size(), 0);
}

void TestFinestraModalita::clicCorniceTornaAllUltimaModalita() {
    Finestra f(QStringLiteral("RIBAPASSIVE"));
    QVERIFY(MostraFinestra(*f.form));
    // No free-copy mode used yet: the free-copy frame opens the area's first mode.
    QTest::mouseClick(f.form->FrameLibera, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(f.form->FormOpzione, QStringLiteral("COPIALIBERA"));
    QVERIFY(f.form->OptCopiaLibera->isChecked());
    VerificaAreaDataOraAttiva(*f.form, false);
    // The date/time frame goes back to the last mode used in that area, Riba passive, rather than
    // to Bonifici.
    QTest::mouseClick(f.form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(f.form->FormOpzione, QStringLiteral("RIBAPASSIVE"));
    QVERIFY(f.form->OptRibaPassive->isChecked());
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Copia tracciato RIBA passive"));
    VerificaAreaDataOraAttiva(*f.form, true);

    // Choosing Riba attive by its button makes it the free area's last mode.
    QTest::mouseClick(f.form->OptRibaAttive, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(f.form->StatoUltimaOpzioneLibera(), QStringLiteral("RIBAATTIVE"));
    QTest::mouseClick(f.form->OptBonifici, Qt::LeftButton, {}, QPoint(4, 4));
    // After a detour to Bonifici, the free-copy frame returns to Riba attive, not to Copia libera,
    // and restores that mode's fixed path.
    QTest::mouseClick(f.form->FrameLibera, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(f.form->FormOpzione, QStringLiteral("RIBAATTIVE"));
    QCOMPARE(f.form->TextOrigine->text(), QStringLiteral("/usr/orvena/tmp/docrib"));
}

// A disabled control passes its click on to the frame below it, which switches to that frame's
// area.
void TestFinestraModalita::clicSuControlloDisabilitatoRaggiungeLaCornice() {
    Finestra f(QStringLiteral("COPIALIBERA"));
    QVERIFY(MostraFinestra(*f.form));
    QVERIFY(!f.form->ListOrigine->isEnabled());
    QTest::mouseClick(f.form->ListOrigine, Qt::LeftButton, {}, QPoint(10, 10));
    // No date/time mode has been used yet, so the frame opens that area's first mode, Bonifici.
    QCOMPARE(f.form->FormOpzione, QStringLiteral("BONIFICI"));
    QVERIFY(f.form->StatoModoDataOra());
    QVERIFY(!f.form->TextOrigine->isEnabled());
    // TextOrigine is disabled in Bonifici, so this click also reaches its frame and brings back
    // the free area's last mode.
    QTest::mouseClick(f.form->TextOrigine, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(f.form->FormOpzione, QStringLiteral("COPIALIBERA"));
    // An enabled control keeps its click: the frame's handler does not run.
    const int letture = f.finti.orologio.letture;
    QTest::mouseClick(f.form->TextOrigine, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(f.finti.orologio.letture, letture);
}

void TestFinestraModalita::testoLiberoTraRibaAttiveECopiaLibera() {
    Finestra f(QStringLiteral("RIBAATTIVE"));
    QVERIFY(MostraFinestra(*f.form));
    QCOMPARE(f.form->TextOrigine->text(), QStringLiteral("/usr/orvena/tmp/docrib"));
    QVERIFY(f.form->TextOrigine->isReadOnly());
    // The read-only box ignores typed keys, so the fixed path stays as it was.
    QTest::keyClicks(f.form->TextOrigine, QStringLiteral("xyz"));
    QCOMPARE(f.form->TextOrigine->text(), QStringLiteral("/usr/orvena/tmp/docrib"));

    // Copia libera empties the box and makes it editable.
    QTest::mouseClick(f.form->OptCopiaLibera, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(f.form->TextOrigine->text().isEmpty());
    QVERIFY(!f.form->TextOrigine->isReadOnly());
    QTest::keyClicks(f.form->TextOrigine, QStringLiteral("/usr/orvena/x"));
    QCOMPARE(f.form->TextOrigine->text(), QStringLiteral("/usr/orvena/x"));
    // A click on the active area's frame runs the set-up again, which empties the typed path.
    QTest::mouseClick(f.form->FrameLibera, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(f.form->TextOrigine->text().isEmpty());

    // Returning to Riba attive puts back the fixed path and makes the box read-only again.
    QTest::mouseClick(f.form->OptRibaAttive, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(f.form->TextOrigine->text(), QStringLiteral("/usr/orvena/tmp/docrib"));
    QVERIFY(f.form->TextOrigine->isReadOnly());
    // Riba attive keeps whatever server folder an earlier mode of the window set.
    QVERIFY(f.form->StatoCartellaServer().isEmpty());
    // Riba passive sets its server folder, and the Riba attive set-up that follows leaves that
    // folder in place.
    QTest::mouseClick(f.form->OptRibaPassive, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(f.form->OptRibaAttive, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(f.form->StatoCartellaServer(), QStringLiteral("/usr/orvena/RIBPAS/750/"));
}

void TestFinestraModalita::tornandoAiBonificiIlTestoSiSvuota() {
    Finestra f(QStringLiteral("COPIALIBERA"));
    QVERIFY(MostraFinestra(*f.form));
    // Text typed in Copia libera does not survive a switch to the date/time area.
    QTest::keyClicks(f.form->TextOrigine, QStringLiteral("/usr/orvena/tmp/docrib"));
    QTest::mouseClick(f.form->OptBonifici, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(f.form->TextOrigine->text().isEmpty());
    VerificaAreaDataOraAttiva(*f.form, true);
}

void TestFinestraModalita::abilitaDueVolteComeUna() {
    // The frame click on the active area runs the area switch again over the same state.
    for (const QString& modalita : {QStringLiteral("BONIFICI"), QStringLiteral("RIBAATTIVE")}) {
        Finestra f(modalita);
        QVERIFY(MostraFinestra(*f.form));
        // The active area is read from the window, so the same loop covers one mode of each area.
        const bool dataOra = f.form->StatoModoDataOra();
        QTest::mouseClick(dataOra ? f.form->FrameDataOra : f.form->FrameLibera, Qt::LeftButton, {},
                          QPoint(2, 2));
        VerificaAreaDataOraAttiva(*f.form, dataOra);
        QCOMPARE(f.form->FormOpzione, modalita);
    }
}

void TestFinestraModalita::escNonChiudeAltF4Chiude() {
    Finestra f(QStringLiteral("COPIALIBERA"));
    // Form_Load prepares the window without showing it; exec() below shows it and runs its own
    // modal loop.
    f.form->Form_Load();
    int esito = -1;
    // A zero-delay timer fires only once exec's loop is running, so the keys reach a window that
    // is already on screen.
    QTimer::singleShot(0, [&] {
        QTest::keyClick(f.form.get(), Qt::Key_Escape);
        QVERIFY(f.form->isVisible());
        // The window system's close request ends the display as the close picture does.
        f.form->close();
    });
    // A guard: 99 is returned only if nothing else ended exec within 5 seconds.
    QTimer::singleShot(5000, [&] { f.form->done(99); });
    esito = f.form->exec();
    // The result must come from close(), not from the guard timer.
    QVERIFY(esito != 99);
    QVERIFY(!f.form->isVisible());
}

// Creates the application and runs every private slot above, each _data slot feeding the test of
// the same name.
QTEST_MAIN(TestFinestraModalita)
#include "test_finestra_modalita.moc"
