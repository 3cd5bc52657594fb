/*
 * Helpers and small widgets for the transfer window's design: twip rectangles, fixed colours,
 * backgrounds, a font with a fallback, list emptying without signals, and click detection. A
 * RilevatoreClic remembers whether a left press started in its control. Rilasciato reports a click
 * only when the matching left release lands inside the given area, and clears the flag on every
 * release. Cornice and EtichettaCliccabile each own one and emit clicked from it. Linea paints one
 * filled rectangle and lets the mouse through.
 */
#include "transfer_window/Controlli.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

// Each value is converted on its own; at 96 dpi, 150 twip gives (300 + 15) / 30 = 10 pixels.
QRect RettangoloTwip(int left, int top, int width, int height) {
    return {DaTwip(left), DaTwip(top), DaTwip(width), DaTwip(height)};
}

QColor ColoreSfondo() {
    return {202, 209, 224};
}
QColor ColorePannello() {
    return {237, 239, 243};
}
QColor ColoreBianco() {
    return {255, 255, 255};
}
QColor ColoreInput() {
    return QApplication::palette().color(QPalette::Base);
}

void ImpostaSfondo(QWidget* controllo, const QColor& colore) {
    // Window, Base and Button are all set, so plain widgets, input fields and buttons show the
    // same colour; autoFillBackground makes the widget paint its Window colour itself.
    QPalette tavolozza = controllo->palette();
    tavolozza.setColor(QPalette::Window, colore);
    tavolozza.setColor(QPalette::Base, colore);
    tavolozza.setColor(QPalette::Button, colore);
    // A control keeps its colour when disabled, as the design wants.
    tavolozza.setColor(QPalette::Disabled, QPalette::Window, colore);
    tavolozza.setColor(QPalette::Disabled, QPalette::Base, colore);
    controllo->setPalette(tavolozza);
    controllo->setAutoFillBackground(true);
}

QColor SfondoDi(const QWidget* controllo) {
    // Reads back Base, the colour that ImpostaSfondo gives input fields.
    return controllo->palette().color(QPalette::Base);
}

void SvuotaSenzaEventi(QComboBox* elenco) {
    const QSignalBlocker blocco(elenco);
    elenco->clear();
}

void SvuotaSenzaEventi(QListWidget* elenco) {
    const QSignalBlocker blocco(elenco);
    elenco->clear();
}

QFont FontVerdana(qreal punti, bool grassetto) {
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Verdana"))) {
        font.setFamily(QStringLiteral("Verdana"));
    } else {
        // The style hint is set alongside the system family, so the font matcher still leans to a
        // sans-serif.
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }
    font.setPointSizeF(punti);
    font.setWeight(grassetto ? QFont::Bold : QFont::Normal);
    return font;
}

void RilevatoreClic::Premuto(QMouseEvent* evento) {
    // A press with any other button clears the flag, so a right press followed by a left release
    // is no click.
    premuto_ = evento->button() == Qt::LeftButton;
    evento->accept();
}

bool RilevatoreClic::Rilasciato(QMouseEvent* evento, const QRect& area) {
    // The area is in the receiving widget's coordinates; because the flag is cleared here on every
    // release, each press yields at most one click.
    const bool cliccato = premuto_ && evento->button() == Qt::LeftButton &&
                          area.contains(evento->position().toPoint());
    premuto_ = false;
    evento->accept();
    return cliccato;
}

void Cornice::mousePressEvent(QMouseEvent* evento) {
    // A press that an enabled control let through (a label takes none) is that control's: the
    // frame answers only for itself and for the disabled controls inside it.
    const QWidget* sotto = childAt(evento->position().toPoint());
    if (sotto && sotto->isEnabled()) {
        evento->ignore();
        return;
    }
    clic_.Premuto(evento);
}

void Cornice::mouseReleaseEvent(QMouseEvent* evento) {
    // A release that ends outside the frame after a press inside it emits nothing.
    if (clic_.Rilasciato(evento, rect())) {
        Q_EMIT clicked();
    }
}

void EtichettaCliccabile::mousePressEvent(QMouseEvent* evento) {
    clic_.Premuto(evento);
}

void EtichettaCliccabile::mouseReleaseEvent(QMouseEvent* evento) {
    if (clic_.Rilasciato(evento, rect())) {
        Q_EMIT clicked();
    }
}

Linea::Linea(QWidget* contenitore, const QString& nome, int x1, int y1, int x2, int y2,
             const QColor& colore)
    : QWidget(contenitore), colore_(colore) {
    setObjectName(nome);
    // The top-left corner is the smaller of each pair, so a line may be given in either direction;
    // a zero extent becomes 1, so lines stay one pixel thick: (0,300)-(1500,300) becomes x 0, y
    // 20, 100 by 1.
    const int sinistra = DaTwip(std::min(x1, x2));
    const int alto = DaTwip(std::min(y1, y2));
    setGeometry(sinistra, alto, std::max(1, DaTwip(std::abs(x2 - x1))),
                std::max(1, DaTwip(std::abs(y2 - y1))));
    // Transparent to the mouse, so a press on the line reaches the control beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Linea::paintEvent(QPaintEvent*) {
    QPainter pittore(this);
    pittore.fillRect(rect(), colore_);
}
