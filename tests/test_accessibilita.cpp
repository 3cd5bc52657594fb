// What a screen reader finds in the window, read through Qt's accessibility interfaces: an
// Italian name for every control, the frames as groups and the lines as separators, the fixed
// path of Riba attive as read-only, message boxes and the progress and wait windows that say
// their text.
#include "supporto/ApriFinestra.h"
#include "supporto/Finti.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FinestraAttesa.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

QAccessibleInterface* Interfaccia(QObject* oggetto) {
    return QAccessible::queryAccessibleInterface(oggetto);
}

// The window's own elements (the design names each one) reached by walking the accessibility
// tree down from the window, as a screen reader does.
void RaccogliElementi(QAccessibleInterface* nodo, QList<QAccessibleInterface*>& elementi) {
    for (int i = 0; i < nodo->childCount(); ++i) {
        QAccessibleInterface* figlio = nodo->child(i);
        if (!figlio) {
            continue;
        }
        if (figlio->object() && !figlio->object()->objectName().isEmpty() &&
            !figlio->object()->objectName().startsWith(QLatin1String("qt_"))) {
            elementi << figlio;
        }
        RaccogliElementi(figlio, elementi);
    }
}

} // namespace

class TestAccessibilita : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nomiDeiControlli_data();
    void nomiDeiControlli();
    void ogniElementoRaggiuntoEOgniControlloConNome();
    void percorsoFissoInSolaLettura();
    void messaggioLettoAllApertura();
    void finestraDiAvanzamento();
    void avanzamentoDisegnatoAlPiuOgni50Millisecondi();
    void finestraDiAttesa();

private:
    ServiziTest finti_;
};

void TestAccessibilita::nomiDeiControlli_data() {
    QTest::addColumn<QString>("elemento");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<int>("ruolo");
    const auto riga = [](const char* elemento, const char* nome, QAccessible::Role ruolo) {
        QTest::newRow(elemento) << QString::fromLatin1(elemento) << QString::fromUtf8(nome)
                                << static_cast<int>(ruolo);
    };
    // The picture buttons say their action in full; their tooltips stay as designed.
    riga("PicOk", "Ok, trasferisci", QAccessible::Button);
    riga("PicChiudi", "Chiudi", QAccessible::Button);
    riga("PicRicerca", "Cerca cartella sul PC", QAccessible::Button);
    riga("Picture1", "Freccia dal server al PC", QAccessible::Graphic);
    riga("OptBonifici", "Bonifici", QAccessible::RadioButton);
    riga("OptRibaPassive", "Riba passive", QAccessible::RadioButton);
    riga("OptRibaAttive", "Riba attive", QAccessible::RadioButton);
    riga("OptCopiaLibera", "Copia libera", QAccessible::RadioButton);
    riga("ComboDirOrvenaData", "Data", QAccessible::ComboBox);
    riga("ComboDirOrvenaOra", "Ora", QAccessible::ComboBox);
    riga("ListOrigine", "Documenti", QAccessible::List);
    riga("TextOrigine", "Percorso del file sul server", QAccessible::EditableText);
    riga("LabelDestinazione", "Cartella di destinazione", QAccessible::StaticText);
    riga("LabelDataOrigine", "Data", QAccessible::StaticText);
    riga("LabelOraOrigine", "Ora", QAccessible::StaticText);
    riga("LabelDescOrigine", "Da Server", QAccessible::StaticText);
    riga("LabelDescDestinazione", "A PC Windows", QAccessible::StaticText);
    riga("FrameScelta", "Modalità", QAccessible::Grouping);
    riga("FrameOrigine", "Da Server", QAccessible::Grouping);
    riga("FrameDataOra", "Data e ora", QAccessible::Grouping);
    riga("FrameLibera", "Percorso del file", QAccessible::Grouping);
    riga("FrameDestinazione", "Destinazione sul PC", QAccessible::Grouping);
    riga("FramePulsanti", "Comandi", QAccessible::Grouping);
}

void TestAccessibilita::nomiDeiControlli() {
    QFETCH(QString, elemento);
    QFETCH(int, ruolo);
    APRI_FINESTRA(form, finti_.Servizi_(), QStringLiteral("127.0.0.1"), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    auto* controllo = form->findChild<QWidget*>(elemento);
    QVERIFY(controllo);
    QAccessibleInterface* interfaccia = Interfaccia(controllo);
    QVERIFY(interfaccia);
    QTEST(interfaccia->text(QAccessible::Name), "nome");
    QCOMPARE(static_cast<int>(interfaccia->role()), ruolo);
}

void TestAccessibilita::ogniElementoRaggiuntoEOgniControlloConNome() {
    APRI_FINESTRA(form, finti_.Servizi_(), QStringLiteral("127.0.0.1"), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QList<QAccessibleInterface*> elementi;
    RaccogliElementi(Interfaccia(form.get()), elementi);
    // The 30 elements of the design: 23 controls, each with a name, and 7 lines, which a
    // screen reader passes over as separators.
    QCOMPARE(elementi.size(), 30);
    int linee = 0;
    for (QAccessibleInterface* elemento : elementi) {
        const QString nome = elemento->object()->objectName();
        if (nome.startsWith(QLatin1String("Line"))) {
            ++linee;
            QCOMPARE(elemento->role(), QAccessible::Separator);
        } else {
            QVERIFY2(!elemento->text(QAccessible::Name).isEmpty(), qPrintable(nome));
        }
    }
    QCOMPARE(linee, 7);
    // The destination display names itself, then reads the folder, or its absence.
    QAccessibleInterface* destinazione = Interfaccia(form->LabelDestinazione);
    QCOMPARE(destinazione->text(QAccessible::Description),
             QStringLiteral("nessuna cartella scelta"));
}

void TestAccessibilita::percorsoFissoInSolaLettura() {
    APRI_FINESTRA(form, finti_.Servizi_(), QStringLiteral("127.0.0.1"), QStringLiteral("750"),
                  QStringLiteral("RIBAATTIVE"));
    QAccessibleInterface* testo = Interfaccia(form->TextOrigine);
    QVERIFY(testo->state().readOnly);
    QVERIFY(!testo->state().editable);
    QCOMPARE(testo->editableTextInterface(), nullptr);
    QVERIFY(testo->textInterface());
    QCOMPARE(testo->textInterface()->text(0, testo->textInterface()->characterCount()),
             QStringLiteral("/usr/orvena/tmp/docrib"));
    QCOMPARE(testo->text(QAccessible::Value), QStringLiteral("/usr/orvena/tmp/docrib"));
    testo->setText(QAccessible::Value, QStringLiteral("/altro"));
    QCOMPARE(form->TextOrigine->text(), QStringLiteral("/usr/orvena/tmp/docrib"));

    // Copia libera makes the same box editable, and a screen reader's edits reach it.
    QTest::mouseClick(form->OptCopiaLibera, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!testo->state().readOnly);
    QVERIFY(testo->state().editable);
    QVERIFY(testo->editableTextInterface());
    testo->editableTextInterface()->insertText(0, QStringLiteral("/usr/orvena/x"));
    QCOMPARE(form->TextOrigine->text(), QStringLiteral("/usr/orvena/x"));
    testo->editableTextInterface()->deleteText(11, 13);
    QCOMPARE(form->TextOrigine->text(), QStringLiteral("/usr/orvena"));

    QTest::mouseClick(form->OptRibaAttive, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(testo->state().readOnly);
    QVERIFY(!testo->state().editable);
}

void TestAccessibilita::messaggioLettoAllApertura() {
    const auto box = CreaMessaggio(nullptr, QStringLiteral("Trasferimento completato"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // An alert, which a screen reader reads as it opens: the title, then the text.
    QAccessibleInterface* interfaccia = Interfaccia(box.get());
    QCOMPARE(interfaccia->role(), QAccessible::AlertMessage);
    QCOMPARE(interfaccia->text(QAccessible::Name), QStringLiteral("Travasatore"));
    QCOMPARE(interfaccia->text(QAccessible::Value), QStringLiteral("Trasferimento completato"));
    QStringList testi;
    for (int i = 0; i < interfaccia->childCount(); ++i) {
        testi << interfaccia->child(i)->text(QAccessible::Name);
    }
    QVERIFY2(testi.contains(QStringLiteral("Trasferimento completato")),
             qPrintable(testi.join('|')));
    auto* ok = box->findChild<QPushButton*>();
    QVERIFY(ok);
    QCOMPARE(Interfaccia(ok)->text(QAccessible::Name), QStringLiteral("OK"));
}

void TestAccessibilita::finestraDiAvanzamento() {
    QWidget finestra;
    finestra.show();
    QVERIFY(QTest::qWaitForWindowExposed(&finestra));
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
    // Every change drawn at once: the texts are what this test reads.
    ProgressoTrasferimento::millisecondiTraDueDisegni = 0;
    ProgressoTrasferimento progresso(&finestra, 3);
    progresso.IniziaDocumento(0, QStringLiteral("BON%1.txt"));
    auto* dialogo = finestra.findChild<QProgressDialog*>();
    QVERIFY(dialogo);
    QVERIFY(dialogo->isVisible());
    QCOMPARE(Interfaccia(dialogo)->text(QAccessible::Name),
             QStringLiteral("Avanzamento del trasferimento"));
    auto* barra = dialogo->findChild<QProgressBar*>();
    QVERIFY(barra);
    QCOMPARE(Interfaccia(barra)->text(QAccessible::Name), QStringLiteral("Documenti copiati"));
    auto* annulla = dialogo->findChild<QPushButton*>();
    QVERIFY(annulla);
    QCOMPARE(Interfaccia(annulla)->text(QAccessible::Name), QStringLiteral("Annulla"));

    // The text counts the documents and the bytes; a name is shown as it is.
    QCOMPARE(dialogo->labelText(),
             QStringLiteral("Copia di \"BON%1.txt\" (1 di 3)\n0 byte\nDocumenti copiati: 0 su 3, "
                            "ricevuti 0 byte"));
    QVERIFY(progresso.Avanzamento()(10 * 1024, 10 * 1024));
    QCOMPARE(dialogo->labelText(),
             QStringLiteral("Copia di \"BON%1.txt\" (1 di 3)\n10,0 KB di 10,0 KB\n"
                            "Documenti copiati: 0 su 3, ricevuti 10,0 KB"));
    progresso.IniziaDocumento(1, QStringLiteral("BON0002.txt"));
    QCOMPARE(dialogo->labelText(), QStringLiteral("Copia di \"BON0002.txt\" (2 di 3)\n0 byte\n"
                                                  "Documenti copiati: 1 su 3, ricevuti 10,0 KB"));
    QCOMPARE(Interfaccia(dialogo->findChild<QLabel*>())->text(QAccessible::Name),
             dialogo->labelText());
    progresso.Chiudi();
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 1000;
    ProgressoTrasferimento::millisecondiTraDueDisegni = 50;
}

void TestAccessibilita::avanzamentoDisegnatoAlPiuOgni50Millisecondi() {
    QWidget finestra;
    finestra.show();
    QVERIFY(QTest::qWaitForWindowExposed(&finestra));
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
    const auto ripristina =
        qScopeGuard([] { ProgressoTrasferimento::millisecondiPrimaDiMostrare = 1000; });
    constexpr int documenti = 500;
    ProgressoTrasferimento progresso(&finestra, documenti);
    progresso.IniziaDocumento(0, QStringLiteral("BON0000.txt"));
    auto* dialogo = finestra.findChild<QProgressDialog*>();
    QVERIFY(dialogo);
    auto* barra = dialogo->findChild<QProgressBar*>();
    QVERIFY(barra);
    // Every drawing moves the bar: its changes count the drawings, each one an event for a
    // screen reader.
    const QSignalSpy disegni(barra, &QProgressBar::valueChanged);
    QElapsedTimer tempo;
    tempo.start();
    for (int i = 1; i < documenti - 1; ++i) {
        progresso.IniziaDocumento(i, QStringLiteral("BON%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(progresso.Avanzamento()(8192, 8192));
    }
    const qint64 trascorsi = tempo.elapsed();
    QVERIFY2(disegni.size() <= trascorsi / 50 + 2,
             qPrintable(QStringLiteral("%1 disegni in %2 ms").arg(disegni.size()).arg(trascorsi)));
    // The last document shows within a moment even when nothing more is reported.
    QTRY_VERIFY2(dialogo->labelText().contains(QStringLiteral("BON0498.txt")),
                 qPrintable(dialogo->labelText()));
    // A cancel between two documents is seen at the next one, however recent the last drawing.
    QMetaObject::invokeMethod(dialogo, &QProgressDialog::cancel, Qt::QueuedConnection);
    progresso.IniziaDocumento(documenti - 1, QStringLiteral("BON0499.txt"));
    QVERIFY(progresso.Annullato());
    progresso.Chiudi();
}

void TestAccessibilita::finestraDiAttesa() {
    QWidget finestra;
    finestra.show();
    QVERIFY(QTest::qWaitForWindowExposed(&finestra));
    FinestraAttesa::millisecondiPrimaDiMostrare = 0;
    FinestraAttesa attesa(&finestra);
    // A listing, one of its calls (which says nothing of its own), then a connection inside it.
    attesa.Inizia(QStringLiteral("Elenco di \"/usr/orvena/DOCBON/750/\" sul server orvena"));
    attesa.Inizia(QString());
    QVERIFY(attesa.Continua());
    auto* dialogo = finestra.findChild<QProgressDialog*>();
    QVERIFY(dialogo);
    QVERIFY(dialogo->isVisible());
    QCOMPARE(dialogo->windowModality(), Qt::WindowModal);
    QCOMPARE(Interfaccia(dialogo)->text(QAccessible::Name), QStringLiteral("Attesa del server"));
    QCOMPARE(dialogo->labelText(),
             QStringLiteral("Elenco di \"/usr/orvena/DOCBON/750/\" sul server orvena…"));
    QCOMPARE(Interfaccia(dialogo->findChild<QLabel*>())->text(QAccessible::Name),
             dialogo->labelText());
    auto* annulla = dialogo->findChild<QPushButton*>();
    QVERIFY(annulla);
    QCOMPARE(Interfaccia(annulla)->text(QAccessible::Name), QStringLiteral("Annulla"));
    attesa.Inizia(QStringLiteral("Collegamento al server orvena"));
    QCOMPARE(dialogo->labelText(), QStringLiteral("Collegamento al server orvena…"));
    attesa.Finisci();
    QCOMPARE(dialogo->labelText(),
             QStringLiteral("Elenco di \"/usr/orvena/DOCBON/750/\" sul server orvena…"));
    // Esc is Annulla too: the wait is told to end, and stays ended until it is over.
    QTest::keyClick(dialogo, Qt::Key_Escape);
    QVERIFY(!attesa.Continua());
    QVERIFY(!attesa.Continua());
    attesa.Finisci();
    attesa.Finisci();
    QVERIFY(!finestra.findChild<QProgressDialog*>());
    // The next wait starts afresh.
    attesa.Inizia(QStringLiteral("Collegamento al server orvena"));
    QVERIFY(attesa.Continua());
    attesa.Finisci();
    FinestraAttesa::millisecondiPrimaDiMostrare = 1000;
}

QTEST_MAIN(TestAccessibilita)
#include "test_accessibilita.moc"
