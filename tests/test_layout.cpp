// The window as designed: every element's container, place, size, text and look, the tab order,
// and the window's own frame.
#include "supporto/Finti.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

class TestLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void elementi_data();
    void elementi();
    void finestra();
    void ordineTabulazione();
    void caratteri_data();
    void caratteri();
};

void TestLayout::elementi_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("contenitore");
    QTest::addColumn<QRect>("twip");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("suggerimento");
    QTest::addColumn<QColor>("sfondo");

    const QColor sfondo = ColoreSfondo();
    const QColor pannello = ColorePannello();
    const QColor nessuno; // the platform's default
    auto riga = [&](const char* nome, const char* contenitore, QRect r, const char* testo,
                    const char* suggerimento, QColor colore) {
        QTest::newRow(nome) << QString::fromUtf8(nome) << QString::fromUtf8(contenitore) << r
                            << QString::fromUtf8(testo) << QString::fromUtf8(suggerimento)
                            << colore;
    };
    riga("FrameScelta", "", {90, 45, 5325, 240}, "", "", sfondo);
    riga("OptCopiaLibera", "FrameScelta", {3780, 0, 1140, 195}, "Copia libera", "", sfondo);
    riga("OptRibaAttive", "FrameScelta", {2430, 0, 1140, 195}, "Riba attive", "", sfondo);
    riga("OptRibaPassive", "FrameScelta", {1035, 0, 1275, 195}, "Riba passive", "", sfondo);
    riga("OptBonifici", "FrameScelta", {0, 0, 870, 195}, "Bonifici", "", sfondo);
    riga("FrameDestinazione", "", {90, 1665, 8835, 690}, "", "", sfondo);
    riga("Picture1", "FrameDestinazione", {810, 0, 150, 150}, "", "Chiudi", sfondo);
    riga("PicRicerca", "FrameDestinazione", {8325, 90, 420, 375}, "", "Cerca cartella sul pc",
         sfondo);
    riga("LabelDestinazione", "FrameDestinazione", {1845, 90, 6315, 420}, "", "", ColoreBianco());
    riga("LabelDescDestinazione", "FrameDestinazione", {45, 135, 1725, 240}, "A PC Windows", "",
         sfondo);
    riga("FrameOrigine", "", {45, 315, 8835, 1275}, "", "", sfondo);
    riga("FrameLibera", "FrameOrigine", {1845, 810, 6675, 420}, "", "", pannello);
    riga("TextOrigine", "FrameLibera", {45, 45, 6585, 330}, "", "", nessuno);
    riga("FrameDataOra", "FrameOrigine", {1845, 135, 6675, 555}, "", "", pannello);
    riga("ListOrigine", "FrameDataOra", {4185, 45, 2445, 450}, "", "", nessuno);
    riga("ComboDirOrvenaOra", "FrameDataOra", {2655, 135, 1365, 330}, "", "", nessuno);
    riga("ComboDirOrvenaData", "FrameDataOra", {675, 135, 1365, 330}, "", "", nessuno);
    riga("LabelOraOrigine", "FrameDataOra", {2115, 180, 465, 195}, "Ora", "", pannello);
    riga("LabelDataOrigine", "FrameDataOra", {0, 180, 555, 195}, "Data", "", pannello);
    riga("LabelDescOrigine", "FrameOrigine", {360, 315, 1140, 240}, "Da Server", "", sfondo);
    riga("FramePulsanti", "", {9000, 220, 555, 2040}, "", "", sfondo);
    riga("PicChiudi", "FramePulsanti", {90, 1530, 420, 420}, "", "Chiudi", sfondo);
    riga("PicOk", "FramePulsanti", {90, 180, 420, 420}, "", "Ok, trasferici", sfondo);
}

void TestLayout::elementi() {
    QFETCH(QString, nome);
    QFETCH(QString, contenitore);
    QFETCH(QRect, twip);
    QFETCH(QString, testo);
    QFETCH(QColor, sfondo);
    ServiziTest finti;
    FormCopia form(finti.Servizi_());
    auto* elemento = form.findChild<QWidget*>(nome);
    QVERIFY2(elemento, qPrintable(nome));
    QCOMPARE(elemento->parentWidget()->objectName(), contenitore);
    if (contenitore.isEmpty()) {
        QCOMPARE(elemento->parentWidget(), &form);
    }
    // 15 twips to a pixel at 96 dpi.
    QCOMPARE(elemento->geometry(), RettangoloTwip(twip.x(), twip.y(), twip.width(), twip.height()));
    QCOMPARE(elemento->geometry().width(), qRound(twip.width() / 15.0));
    QTEST(elemento->toolTip(), "suggerimento");
    if (auto* etichetta = qobject_cast<QLabel*>(elemento)) {
        QCOMPARE(etichetta->text(), testo);
    } else if (auto* pulsante = qobject_cast<QAbstractButton*>(elemento)) {
        QCOMPARE(pulsante->text(), testo);
    }
    if (sfondo.isValid()) {
        QCOMPARE(SfondoDi(elemento), sfondo);
    }
    QVERIFY(elemento->isVisibleTo(&form));
}

void TestLayout::finestra() {
    ServiziTest finti;
    FormCopia form(finti.Servizi_());
    QCOMPARE(form.windowTitle(), QStringLiteral("Copia tracciato"));
    QCOMPARE(form.size(), QSize(644, 164));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(form.windowFlags() & Qt::WindowTitleHint);
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.palette().color(QPalette::Window), ColoreSfondo());

    // 23 controls and 7 lines, nothing else as a direct design element.
    QCOMPARE(form.findChildren<Linea*>().size(), 7);
    QCOMPARE(form.ListOrigine->selectionMode(), QAbstractItemView::MultiSelection);
    QVERIFY(!form.ComboDirOrvenaData->isEditable());
    QVERIFY(!form.ComboDirOrvenaOra->isEditable());
    QCOMPARE(form.FramePulsanti->frameShape(), QFrame::Box);
    QCOMPARE(form.FrameOrigine->frameShape(), QFrame::NoFrame);
    QCOMPARE(form.PicOk->iconSize(), QSize(26, 26));
    QCOMPARE(form.LabelDataOrigine->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(form.LabelDescOrigine->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // Centred on the screen when displayed.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect schermo = form.screen()->availableGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - schermo.center().x()) <= 2);
    QVERIFY(qAbs(form.frameGeometry().center().y() - schermo.center().y()) <= 2);
}

void TestLayout::ordineTabulazione() {
    ServiziTest finti;
    FormCopia form(finti.Servizi_());
    const QStringList perNumero = {"OptBonifici",
                                   "OptRibaPassive",
                                   "OptRibaAttive",
                                   "OptCopiaLibera",
                                   "ComboDirOrvenaData",
                                   "ComboDirOrvenaOra",
                                   "ListOrigine",
                                   "TextOrigine",
                                   "FramePulsanti",
                                   "PicOk",
                                   "PicChiudi",
                                   "FrameOrigine",
                                   "LabelDescOrigine",
                                   "FrameDestinazione",
                                   "LabelDescDestinazione",
                                   "PicRicerca",
                                   "Picture1",
                                   "LabelDestinazione",
                                   "FrameScelta",
                                   "FrameDataOra",
                                   "LabelDataOrigine",
                                   "LabelOraOrigine",
                                   "FrameLibera"};
    QStringList focalizzabili;
    for (int numero = 0; numero < perNumero.size(); ++numero) {
        auto* controllo = form.findChild<QWidget*>(perNumero.at(numero));
        QVERIFY(controllo);
        QCOMPARE(controllo->property("TabIndex").toInt(), numero);
        if (controllo->focusPolicy() & Qt::TabFocus) {
            focalizzabili << perNumero.at(numero);
        }
    }
    QCOMPARE(focalizzabili.size(), 11);
    // Tab walks the controls that take the focus in the designed order, and wraps around.
    QStringList visti;
    QWidget* w = form.OptBonifici;
    do {
        if (focalizzabili.contains(w->objectName())) {
            visti << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != form.OptBonifici && visti.size() <= focalizzabili.size());
    QCOMPARE(visti, focalizzabili);
}

void TestLayout::caratteri_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<qreal>("punti");
    QTest::addColumn<bool>("grassetto");
    QTest::newRow("LabelDestinazione") << "LabelDestinazione" << 8.25 << true;
    QTest::newRow("LabelDescDestinazione") << "LabelDescDestinazione" << 9.0 << true;
    QTest::newRow("TextOrigine") << "TextOrigine" << 8.25 << true;
    QTest::newRow("ListOrigine") << "ListOrigine" << 9.0 << false;
    QTest::newRow("ComboDirOrvenaOra") << "ComboDirOrvenaOra" << 9.0 << false;
    QTest::newRow("ComboDirOrvenaData") << "ComboDirOrvenaData" << 9.0 << false;
    QTest::newRow("LabelOraOrigine") << "LabelOraOrigine" << 9.0 << true;
    QTest::newRow("LabelDataOrigine") << "LabelDataOrigine" << 9.0 << true;
    QTest::newRow("LabelDescOrigine") << "LabelDescOrigine" << 9.0 << true;
}

void TestLayout::caratteri() {
    QFETCH(QString, nome);
    QFETCH(qreal, punti);
    QFETCH(bool, grassetto);
    ServiziTest finti;
    FormCopia form(finti.Servizi_());
    const QFont font = form.findChild<QWidget*>(nome)->font();
    QCOMPARE(font.pointSizeF(), punti);
    QCOMPARE(font.weight(), grassetto ? QFont::Bold : QFont::Normal);
    QCOMPARE(font.family(), FontVerdana(punti, grassetto).family());
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
