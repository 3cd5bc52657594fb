#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRect>

class QComboBox;
class QListWidget;

// Places and sizes of the window's design are in 1/1440 inch: 15 to a pixel at 96 dpi.
constexpr int DaTwip(int twip) {
    return (twip * 2 + 15) / 30;
}
QRect RettangoloTwip(int left, int top, int width, int height);

// The window's colours.
QColor ColoreSfondo();   // 202, 209, 224
QColor ColorePannello(); // 237, 239, 243
QColor ColoreBianco();
QColor ColoreInput(); // the system's colour for window backgrounds

// Background of a control: its own surface and, for input controls, the field.
void ImpostaSfondo(QWidget* controllo, const QColor& colore);
QColor SfondoDi(const QWidget* controllo);

// Removes every entry with the list's signals blocked: the program's own emptying runs no
// handler.
void SvuotaSenzaEventi(QComboBox* elenco);
void SvuotaSenzaEventi(QListWidget* elenco);

// Verdana at the given size where installed, else the platform's sans-serif.
QFont FontVerdana(qreal punti, bool grassetto);

// A press and a release of the left button inside the same control make one click.
class RilevatoreClic {
public:
    void Premuto(QMouseEvent* evento);
    bool Rilasciato(QMouseEvent* evento, const QRect& area);

private:
    bool premuto_ = false;
};

// A plain container that reports a click on itself, or on a disabled control inside it; a click
// on an enabled control inside it is never the frame's.
class Cornice final : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;

private:
    RilevatoreClic clic_;
};

class EtichettaCliccabile final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;

private:
    RilevatoreClic clic_;
};

// A one-line text box whose read-only state reaches screen readers as read-only (Qt's own
// description calls a read-only line edit editable as well).
class CasellaTesto final : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

// A one-pixel decorative line between two points of the design.
class Linea final : public QWidget {
    Q_OBJECT
public:
    Linea(QWidget* contenitore, const QString& nome, int x1, int y1, int x2, int y2,
          const QColor& colore);

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QColor colore_;
};
