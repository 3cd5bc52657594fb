/*
 * Decides, from what the folder shows at the destination, whether the document may replace it. A
 * different name that matches only when case is ignored is checked first, then a folder, then a
 * read-only copy, and the first reason found is returned.
 */
#include "server/pc/PostoDestinazione.h"

std::optional<QString>
PostoDestinazione::MotivoPerNonSostituire(const QString& nomeDocumento) const {
    // The folder does not tell case apart: "bon0001.TXT" is the document's earlier copy.
    if (QString::compare(nome, nomeDocumento, Qt::CaseInsensitive) != 0) {
        return QStringLiteral("nella cartella c'è già «%1», che Windows chiama anche «%2»: il "
                              "documento non è stato copiato per non sostituirlo")
            .arg(nome, nomeDocumento);
    }
    // Reached only when the names match apart from case, so every later reason concerns the
    // document's own earlier copy.
    if (cartella) {
        return QStringLiteral("al suo posto c'è una cartella");
    }
    if (solaLettura) {
        return QStringLiteral("la copia che c'è già è di sola lettura: per sostituirla, togliere "
                              "la sola lettura nelle sue proprietà e riprovare");
    }
    return std::nullopt;
}
