/*
 * Finds a mode by its exact name in a static table of four. The pointer returned points into that
 * table, so it stays valid for the whole run. nullptr means no name matched.
 */
#include "transfer_window/Modalita.h"

#include <array>

const Modalita* CercaModalita(const QString& formOpzione) {
    static constexpr std::array<Modalita, 4> modalita = {{
        {"BONIFICI", "DirBonifici", "Bonifici"},
        {"RIBAPASSIVE", "DirRibaPas", "Riba passive"},
        {"RIBAATTIVE", "DirRibaAtt", "Riba attive"},
        {"COPIALIBERA", "DirCopiaLibera", "Copia libera"},
    }};
    for (const Modalita& m : modalita) {
        if (formOpzione == QLatin1String(m.formOpzione)) {
            return &m;
        }
    }
    return nullptr;
}
