#pragma once

#include <QString>
#include <optional>

// What already stands where a copy is to take its name, as the folder shows it. A copy replaces
// only an earlier copy of the same document: never a folder, never a read-only copy that the
// user protected, never another file that the name reaches only through the short 8.3 form
// that Windows gives long names (BONI~SLV.TXT for bonifici-gennaio.txt).
struct PostoDestinazione {
    QString nome; // the folder's own name for what is there: the long one, not a short form
    bool cartella = false;
    bool solaLettura = false;

    // Why the document named so must not take the place, for the user; none when what is there
    // is its earlier copy, whatever the case of its letters, and may be replaced.
    std::optional<QString> MotivoPerNonSostituire(const QString& nomeDocumento) const;
};
