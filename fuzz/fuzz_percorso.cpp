// The path split: either both parts are rewritten, the folder ending with its separator and the
// two joining back into the path, or neither is touched.
#include "paths/DividiPercorso.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t dimensione) {
    const QString percorso =
        QString::fromUtf8(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(dimensione));
    const QString segno = QStringLiteral("\x01intatto");
    QString cartella = segno;
    QString file = segno;
    DividiPercorso(percorso, cartella, file);
    if (cartella == segno && file == segno) {
        return 0;
    }
    if (cartella + file != percorso || cartella.size() < 2 ||
        !(cartella.endsWith(QLatin1Char('/')) || cartella.endsWith(QLatin1Char('\\'))) ||
        file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\'))) {
        std::abort();
    }
    return 0;
}
