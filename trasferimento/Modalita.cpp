/*
 * Holds the fixed table of the four modes and gives three ways into it: the whole table, a lookup
 * by exact mode name, and the mode name of a Modo.
 */
#include "trasferimento/Modalita.h"

#include <array>

namespace {
// Rows follow the order of Modo's enumerators, which NomeModalita relies on when it indexes by the
// enum's value.
constexpr std::array<Modalita, 4> modalita = {{
    {Modo::Bonifici, "B", "BONIFICI", "Copia tracciato bonifici", "/usr/orvena/DOCBON/", nullptr,
     "DirBonifici", "Bonifici"},
    {Modo::RibaPassive, "RP", "RIBAPASSIVE", "Copia tracciato RIBA passive", "/usr/orvena/RIBPAS/",
     nullptr, "DirRibaPas", "Riba passive"},
    {Modo::RibaAttive, "RA", "RIBAATTIVE", "Copia tracciato RIBA attive", nullptr,
     "/usr/orvena/tmp/docrib", "DirRibaAtt", "Riba attive"},
    {Modo::CopiaLibera, "L", "COPIALIBERA", "Copia libera da Server a PC", nullptr, nullptr,
     "DirCopiaLibera", "Copia libera"},
}};
} // namespace

std::span<const Modalita> TutteLeModalita() {
    return modalita;
}

const Modalita* CercaModalita(const QString& formOpzione) {
    for (const Modalita& m : modalita) {
        if (formOpzione == QLatin1String(m.formOpzione)) {
            return &m;
        }
    }
    return nullptr;
}

QString NomeModalita(Modo modo) {
    // at() throws std::out_of_range for a value outside the four enumerators.
    return QLatin1String(modalita.at(static_cast<std::size_t>(modo)).formOpzione);
}
