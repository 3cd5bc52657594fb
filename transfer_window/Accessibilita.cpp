/*
 * Registers a factory with Qt's accessibility system that describes the program's own controls to
 * screen readers. Text boxes get a custom interface, frames are announced as groupings and lines
 * as separators. The text box interface reads its read-only or editable state from the widget on
 * every query, exposes the caret, a single selection and character geometry, and offers editing
 * only while the box is not read-only. InstallaAccessibilita must be called to put the factory in
 * place, and repeated calls install it once.
 */
#include "transfer_window/Accessibilita.h"

#include "transfer_window/Controlli.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>

namespace {

// Qt describes a read-only line edit as editable as well, and screen readers announce it so:
// this one tells the two states apart, and offers editing only when the box takes it.
class AccessoCasellaTesto final : public QAccessibleWidget,
                                  public QAccessibleTextInterface,
                                  public QAccessibleEditableTextInterface {
public:
    explicit AccessoCasellaTesto(CasellaTesto* casella)
        : QAccessibleWidget(casella, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State stato = QAccessibleWidget::state();
        // Derived on each query, so toggling the box's read-only flag shows at once without
        // rebuilding the interface.
        stato.readOnly = Casella()->isReadOnly();
        stato.editable = !stato.readOnly;
        stato.selectableText = true;
        return stato;
    }

    QString text(QAccessible::Text tipo) const override {
        return tipo == QAccessible::Value ? Casella()->text() : QAccessibleWidget::text(tipo);
    }

    void setText(QAccessible::Text tipo, const QString& testo) override {
        if (tipo != QAccessible::Value) {
            QAccessibleWidget::setText(tipo, testo);
        } else if (!Casella()->isReadOnly()) {
            Casella()->setText(testo);
        }
    }

    void* interface_cast(QAccessible::InterfaceType tipo) override {
        if (tipo == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        // When this returns null for editing, tools see no editing offer, yet replaceText still
        // checks because the box may turn read-only after the cast.
        if (tipo == QAccessible::EditableTextInterface && !Casella()->isReadOnly()) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(tipo);
    }

    // Reading.
    void selection(int indice, int* inizio, int* fine) const override {
        *inizio = 0;
        *fine = 0;
        // A line edit has at most one selection, so only index 0 is real; any other index, or no
        // selection, reports the empty range 0..0.
        if (indice == 0 && Casella()->hasSelectedText()) {
            *inizio = Casella()->selectionStart();
            *fine = Casella()->selectionEnd();
        }
    }
    int selectionCount() const override { return Casella()->hasSelectedText() ? 1 : 0; }
    void addSelection(int inizio, int fine) override { setSelection(0, inizio, fine); }
    void removeSelection(int indice) override {
        if (indice == 0) {
            Casella()->deselect();
        }
    }
    void setSelection(int indice, int inizio, int fine) override {
        if (indice == 0) {
            // Qt's line edit takes a start and a length, so end is turned into a count: start 2,
            // end 5 selects three characters.
            Casella()->setSelection(inizio, fine - inizio);
        }
    }
    int cursorPosition() const override { return Casella()->cursorPosition(); }
    void setCursorPosition(int posizione) override { Casella()->setCursorPosition(posizione); }
    QString text(int inizio, int fine) const override {
        return Casella()->text().mid(inizio, fine - inizio);
    }
    int characterCount() const override { return static_cast<int>(Casella()->text().size()); }
    QRect characterRect(int posizione) const override {
        const QString testo = Casella()->text();
        if (posizione < 0 || posizione >= testo.size()) {
            return {};
        }
        // Measured from the caret, whose place already counts the scrolled part of the text.
        const QFontMetrics metriche(Casella()->font());
        const QRect cursore = Casella()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // Offsets are measured relative to the caret: caret at x 40 after five characters, asking
        // for character 2 gives 40 minus the width of characters 2 to 4.
        const int x = cursore.x() + metriche.horizontalAdvance(testo.left(posizione)) -
                      metriche.horizontalAdvance(testo.left(Casella()->cursorPosition()));
        const QRect carattere(x, cursore.y(), metriche.horizontalAdvance(testo.at(posizione)),
                              metriche.height());
        return {Casella()->mapToGlobal(carattere.topLeft()), carattere.size()};
    }
    int offsetAtPoint(const QPoint& punto) const override {
        return Casella()->cursorPositionAt(Casella()->mapFromGlobal(punto));
    }
    void scrollToSubstring(int inizio, int fine) override {
        // Moving the caret to the end and then to the start makes the box scroll both ends into
        // view, leaving the caret at the start.
        Casella()->setCursorPosition(fine);
        Casella()->setCursorPosition(inizio);
    }
    QString attributes(int posizione, int* inizio, int* fine) const override {
        *inizio = posizione;
        *fine = posizione;
        // No text attributes are exposed, so the reported run is the empty range at the asked
        // position.
        return {};
    }

    // Editing, offered only while the box is editable.
    void deleteText(int inizio, int fine) override { replaceText(inizio, fine, {}); }
    void insertText(int posizione, const QString& testo) override {
        replaceText(posizione, posizione, testo);
    }
    void replaceText(int inizio, int fine, const QString& testo) override {
        if (!Casella()->isReadOnly()) {
            // The range becomes a start and length for QString::replace: text "abcdef", start 1,
            // end 3 and "X" give "aXdef".
            Casella()->setText(Casella()->text().replace(inizio, fine - inizio, testo));
        }
    }

private:
    CasellaTesto* Casella() const { return static_cast<CasellaTesto*>(widget()); }
};

// Asked for every object, by each of its class names from the most derived one down.
QAccessibleInterface* DescriviControllo(const QString& classe, QObject* oggetto) {
    // The type is tested with qobject_cast rather than the name, so subclasses of these controls
    // match too.
    Q_UNUSED(classe);
    if (auto* casella = qobject_cast<CasellaTesto*>(oggetto)) {
        return new AccessoCasellaTesto(casella);
    }
    if (auto* cornice = qobject_cast<Cornice*>(oggetto)) {
        return new QAccessibleWidget(cornice, QAccessible::Grouping);
    }
    if (auto* linea = qobject_cast<Linea*>(oggetto)) {
        return new QAccessibleWidget(linea, QAccessible::Separator);
    }
    // Returning null lets Qt try the next class name and its own factories.
    return nullptr;
}

} // namespace

void InstallaAccessibilita() {
    // A function-local static is initialized only once, so the factory is installed a single time
    // even if this is called again.
    static const bool installata = [] {
        QAccessible::installFactory(DescriviControllo);
        return true;
    }();
    Q_UNUSED(installata);
}
