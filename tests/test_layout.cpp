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

// Each slot builds its own FormCopia from a fresh ServiziTest and never shows or loads it, except
// finestra, which shows it to check where it is placed; the _data slots feed one row per element
// to the slot of the same name.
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

// The design's places in pixels at the 96 dpi that the tests run at, 15 twips to a pixel, a half
// pixel rounded up; its colours as RGB.
namespace {
// The background of the window itself, of the three top-level frames, of FramePulsanti and of the
// controls placed straight on them.
const QColor coloreSfondo(0xCAD1E0);
// The lighter panel colour used by FrameLibera and FrameDataOra and by the two labels inside
// FrameDataOra.
const QColor colorePannello(0xEDEFF3);
// Only LabelDestinazione uses white.
const QColor coloreBianco(0xFFFFFF);
} // namespace

// One row per design element, named after its object name; an empty container means a direct child
// of the window, and an empty text or tooltip must match the widget's own empty value.
void TestLayout::elementi_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("contenitore");
    QTest::addColumn<QRect>("rettangolo");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("suggerimento");
    QTest::addColumn<QColor>("sfondo");

    // A default-constructed QColor is invalid, and elementi skips the background check for it.
    const QColor nessuno; // the platform's default, or a line's own colour
    // The row's tag is the object name too, so a failing row names the element at fault.
    auto riga = [&](const char* nome, const char* contenitore, QRect r, const char* testo,
                    const char* suggerimento, QColor colore) {
        QTest::newRow(nome) << QString::fromUtf8(nome) << QString::fromUtf8(contenitore) << r
                            << QString::fromUtf8(testo) << QString::fromUtf8(suggerimento)
                            << colore;
    };
    // Rectangles are relative to the container, as QWidget::geometry reports them, in pixels after
    // the twip conversion.
    riga("FrameScelta", "", {6, 3, 355, 16}, "", "", coloreSfondo);
    riga("OptCopiaLibera", "FrameScelta", {252, 0, 76, 13}, "Copia libera", "", coloreSfondo);
    riga("OptRibaAttive", "FrameScelta", {162, 0, 76, 13}, "Riba attive", "", coloreSfondo);
    riga("OptRibaPassive", "FrameScelta", {69, 0, 85, 13}, "Riba passive", "", coloreSfondo);
    riga("OptBonifici", "FrameScelta", {0, 0, 58, 13}, "Bonifici", "", coloreSfondo);
    riga("FrameDestinazione", "", {6, 111, 589, 46}, "", "", coloreSfondo);
    riga("Picture1", "FrameDestinazione", {54, 0, 10, 10}, "", "Chiudi", coloreSfondo);
    riga("PicRicerca", "FrameDestinazione", {555, 6, 28, 25}, "", "Cerca cartella sul pc",
         coloreSfondo);
    // Its text is empty at construction; the saved destination is written into it later, as
    // test_liste shows.
    riga("LabelDestinazione", "FrameDestinazione", {123, 6, 421, 28}, "", "", coloreBianco);
    riga("LabelDescDestinazione", "FrameDestinazione", {3, 9, 115, 16}, "A PC Windows", "",
         coloreSfondo);
    riga("FrameOrigine", "", {3, 21, 589, 85}, "", "", coloreSfondo);
    riga("FrameLibera", "FrameOrigine", {123, 54, 445, 28}, "", "", colorePannello);
    // A text field keeps the platform's colours, so only its place is checked.
    riga("TextOrigine", "FrameLibera", {3, 3, 439, 22}, "", "", nessuno);
    riga("FrameDataOra", "FrameOrigine", {123, 9, 445, 37}, "", "", colorePannello);
    riga("ListOrigine", "FrameDataOra", {279, 3, 163, 30}, "", "", nessuno);
    riga("ComboDirOrvenaOra", "FrameDataOra", {177, 9, 91, 22}, "", "", nessuno);
    riga("ComboDirOrvenaData", "FrameDataOra", {45, 9, 91, 22}, "", "", nessuno);
    riga("LabelOraOrigine", "FrameDataOra", {141, 12, 31, 13}, "Ora", "", colorePannello);
    riga("LabelDataOrigine", "FrameDataOra", {0, 12, 37, 13}, "Data", "", colorePannello);
    riga("LabelDescOrigine", "FrameOrigine", {24, 21, 76, 16}, "Da Server", "", coloreSfondo);
    // 220 twips from the top: 14.67 pixels.
    riga("FramePulsanti", "", {600, 15, 37, 136}, "", "", coloreSfondo);
    riga("PicChiudi", "FramePulsanti", {6, 102, 28, 28}, "", "Chiudi", coloreSfondo);
    riga("PicOk", "FramePulsanti", {6, 12, 28, 28}, "", "Ok, trasferici", coloreSfondo);
    // The lines, one pixel thick.
    riga("Line1", "FrameOrigine", {0, 0, 582, 1}, "", "", nessuno);
    // Line2 and Line3 frame the destination area at its top edge and 39 pixels lower.
    riga("Line2", "FrameDestinazione", {0, 39, 582, 1}, "", "", nessuno);
    riga("Line3", "FrameDestinazione", {0, 0, 582, 1}, "", "", nessuno);
    // Line4 to Line7 shrink from 66 to 21 pixels while their left edges move right from 30 to 51.
    riga("Line4", "FrameOrigine", {30, 42, 66, 1}, "", "", nessuno);
    riga("Line5", "FrameOrigine", {36, 48, 54, 1}, "", "", nessuno);
    riga("Line6", "FrameOrigine", {42, 60, 39, 1}, "", "", nessuno);
    riga("Line7", "FrameOrigine", {51, 78, 21, 1}, "", "", nessuno);
}

// "rettangolo" and "suggerimento" are not fetched: QTEST reads them from the current row by column
// name.
void TestLayout::elementi() {
    QFETCH(QString, nome);
    QFETCH(QString, contenitore);
    QFETCH(QString, testo);
    QFETCH(QColor, sfondo);
    ServiziTest finti;
    FormCopia form(finti.Servizi_());
    // findChild searches recursively, so elements inside nested frames are found from the window.
    auto* elemento = form.findChild<QWidget*>(nome);
    QVERIFY2(elemento, qPrintable(nome));
    QCOMPARE(elemento->parentWidget()->objectName(), contenitore);
    // An unnamed parent also has an empty objectName, so top-level elements are checked by pointer
    // as well.
    if (contenitore.isEmpty()) {
        QCOMPARE(elemento->parentWidget(), &form);
    }
    QTEST(elemento->geometry(), "rettangolo");
    QTEST(elemento->toolTip(), "suggerimento");
    // Text is compared only for labels and buttons; frames, lines, lists and combo boxes have
    // empty text in the table and none is compared.
    if (auto* etichetta = qobject_cast<QLabel*>(elemento)) {
        QCOMPARE(etichetta->text(), testo);
    } else if (auto* pulsante = qobject_cast<QAbstractButton*>(elemento)) {
        QCOMPARE(pulsante->text(), testo);
    }
    if (sfondo.isValid()) {
        QCOMPARE(SfondoDi(elemento), sfondo);
    }
    // isVisibleTo tells whether the element would show with the window, without showing the
    // window.
    QVERIFY(elemento->isVisibleTo(&form));
}

// Checks the window frame, the fixed settings of a few controls and the centring on screen.
void TestLayout::finestra() {
    ServiziTest finti;
    FormCopia form(finti.Servizi_());
    QCOMPARE(form.windowTitle(), QStringLiteral("Copia tracciato"));
    QCOMPARE(form.size(), QSize(644, 164));
    // Equal minimum and maximum sizes make the window fixed at 644 by 164.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // No close, minimise, maximise or system-menu hint is set, yet the title bar stays.
    QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(form.windowFlags() & Qt::WindowTitleHint);
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.palette().color(QPalette::Window), coloreSfondo);

    // 23 controls and 7 lines, nothing else as a direct design element.
    QCOMPARE(form.findChildren<Linea*>().size(), 7);
    // In MultiSelection mode a click toggles an entry, so a second click deselects it; test_liste
    // relies on this.
    QCOMPARE(form.ListOrigine->selectionMode(), QAbstractItemView::MultiSelection);
    QVERIFY(!form.ComboDirOrvenaData->isEditable());
    QVERIFY(!form.ComboDirOrvenaOra->isEditable());
    QCOMPARE(form.FramePulsanti->frameShape(), QFrame::Box);
    QCOMPARE(form.FrameOrigine->frameShape(), QFrame::NoFrame);
    // A 26-pixel icon inside a 28-pixel button.
    QCOMPARE(form.PicOk->iconSize(), QSize(26, 26));
    // The mask drops the vertical bits, so only horizontal alignment is compared.
    QCOMPARE(form.LabelDataOrigine->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(form.LabelDescOrigine->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // Centred on the screen when displayed.
    form.show();
    // Geometry and screen are final only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect schermo = form.screen()->availableGeometry();
    // A two-pixel tolerance absorbs rounding when the free area and the frame differ by an odd
    // number of pixels.
    QVERIFY(qAbs(form.frameGeometry().center().x() - schermo.center().x()) <= 2);
    QVERIFY(qAbs(form.frameGeometry().center().y() - schermo.center().y()) <= 2);
}

// Each of the 23 elements carries a TabIndex property equal to its position in this list.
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
        // Only controls whose policy includes TabFocus take part in tab navigation; the others
        // still need their TabIndex.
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

// Sizes in points, with the weight given as bold or not.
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
    // The family is compared with what FontVerdana gives for the same size and weight, not with a
    // fixed name.
    QCOMPARE(font.family(), FontVerdana(punti, grassetto).family());
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
