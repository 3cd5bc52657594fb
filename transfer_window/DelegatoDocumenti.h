#pragma once

#include <QColor>
#include <QDateTime>
#include <QStyledItemDelegate>

class QListWidgetItem;

// Draws the document list's entries as usual, and those already copied on a light green ground
// with a check at the row's end: the names stay where they are.
class DelegatoDocumenti final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Marks the entry as copied on that date into that folder: the mark, and the words that its
    // tooltip and screen readers give ("Già copiato il 17/01/2024 alle 09:30 in C:\Banca").
    static void Segna(QListWidgetItem* voce, const QDateTime& quando, const QString& cartella);
    static bool Segnata(const QListWidgetItem* voce);

    // The ground of a copied entry, light enough for the black names.
    static QColor ColoreGiaCopiato();

    void paint(QPainter* pittore, const QStyleOptionViewItem& opzione,
               const QModelIndex& indice) const override;
};
