/*
 * Marks document list entries as already copied and draws those entries with a check. Segna stores
 * a boolean under a custom role, along with the tooltip, the accessible description and the
 * background. Segnata and paint read that same role, so the check appears on exactly the entries
 * Segna touched. Unmarked entries get the standard delegate painting.
 */
#include "transfer_window/DelegatoDocumenti.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QPainter>
#include <QPainterPath>

namespace {
// The single role that Segna writes and that both Segnata and paint read.
constexpr int ruoloGiaCopiato = Qt::UserRole + 1;
} // namespace

void DelegatoDocumenti::Segna(QListWidgetItem* voce, const QDateTime& quando,
                              const QString& cartella) {
    // Day/month/year and 24-hour hours:minutes.
    const QString descrizione = QStringLiteral("Già copiato il %1 alle %2 in %3")
                                    .arg(quando.toString(QStringLiteral("dd/MM/yyyy")),
                                         quando.toString(QStringLiteral("HH:mm")), cartella);
    voce->setData(ruoloGiaCopiato, true);
    voce->setToolTip(descrizione);
    voce->setData(Qt::AccessibleDescriptionRole, descrizione);
    // The background role reaches the option's background brush, which PE_PanelItemViewItem below
    // still draws, so the green survives the custom painting.
    voce->setBackground(ColoreGiaCopiato());
}

bool DelegatoDocumenti::Segnata(const QListWidgetItem* voce) {
    return voce->data(ruoloGiaCopiato).toBool();
}

QColor DelegatoDocumenti::ColoreGiaCopiato() {
    return {214, 240, 210};
}

void DelegatoDocumenti::paint(QPainter* pittore, const QStyleOptionViewItem& opzione,
                              const QModelIndex& indice) const {
    if (!indice.data(ruoloGiaCopiato).toBool()) {
        QStyledItemDelegate::paint(pittore, opzione, indice);
        return;
    }
    QStyleOptionViewItem intera = opzione;
    // Fills the copy with this index's text, font, colours and state, which the style calls below
    // need.
    initStyleOption(&intera, indice);
    const QStyle* stile = intera.widget ? intera.widget->style() : QApplication::style();
    // The ground and the selection over the whole row; the name where it always is, giving way
    // at its end (if it is that long) to the check.
    const int lato = std::min(intera.rect.height(), intera.fontMetrics.height()) - 2;
    const int margine = 3;
    stile->drawPrimitive(QStyle::PE_PanelItemViewItem, &intera, pittore, intera.widget);
    QStyleOptionViewItem nome = intera;
    // The text ends before the check and its two margins, so a long name is elided there instead
    // of running under the check; with a side of 13 it loses 19 pixels.
    nome.rect.setRight(intera.rect.right() - lato - 2 * margine);
    // No focus frame is drawn around the shortened text; the frame is drawn next over the whole
    // row.
    nome.state &= ~QStyle::State_HasFocus;
    stile->drawControl(QStyle::CE_ItemViewItem, &nome, pittore, nome.widget);
    if (intera.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect fuoco;
        // Copies only the base QStyleOption part (state, palette, direction, widget); the rect is
        // replaced just after.
        fuoco.QStyleOption::operator=(intera);
        fuoco.rect =
            stile->subElementRect(QStyle::SE_ItemViewItemFocusRect, &intera, intera.widget);
        fuoco.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        stile->drawPrimitive(QStyle::PE_FrameFocusRect, &fuoco, pittore, intera.widget);
    }

    // The check: dark green, or the selection's text colour on a selected row.
    const QRectF riquadro(intera.rect.right() - margine - lato + 1,
                          intera.rect.center().y() - lato / 2.0 + 0.5, lato, lato);
    // Points are fractions of the side, so the mark scales with it; with a side of 13 it runs from
    // about (2, 7.2) to (5.5, 10.4) to (11.4, 2.6) inside the square.
    QPainterPath segno;
    segno.moveTo(riquadro.left() + lato * 0.15, riquadro.top() + lato * 0.55);
    segno.lineTo(riquadro.left() + lato * 0.42, riquadro.top() + lato * 0.8);
    segno.lineTo(riquadro.left() + lato * 0.88, riquadro.top() + lato * 0.2);
    const bool selezionata = intera.state & QStyle::State_Selected;
    const QColor colore = selezionata
                              ? intera.palette.color(QPalette::Active, QPalette::HighlightedText)
                              : QColor(20, 110, 30);
    // save and restore keep the antialiasing and pen from reaching whatever the view paints after
    // this row.
    pittore->save();
    pittore->setRenderHint(QPainter::Antialiasing);
    pittore->setPen(
        QPen(colore, std::max(1.5, lato / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    pittore->drawPath(segno);
    pittore->restore();
}
