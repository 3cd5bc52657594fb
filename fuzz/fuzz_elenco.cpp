// The listing file: any bytes are read without a fault, into one line per CR LF, and each
// name goes back to the server as bytes that name it again.
#include "server/CodificaNomi.h"
#include "server/ElencoCartella.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t dimensione) {
    const QByteArray contenuto(reinterpret_cast<const char*>(dati),
                               static_cast<qsizetype>(dimensione));
    static QTemporaryFile file;
    if (!file.isOpen() && !file.open()) {
        std::abort();
    }
    file.resize(0);
    file.seek(0);
    file.write(contenuto);
    file.flush();
    const auto righe = LeggiFileElenco(file.fileName());
    if (!righe) {
        std::abort();
    }
    // As many lines as CR LF pieces, the last one only when the file does not end there.
    qsizetype attese = contenuto.count("\r\n");
    if (!contenuto.isEmpty() && !contenuto.endsWith("\r\n")) {
        ++attese;
    }
    if (righe->size() != attese) {
        std::abort();
    }
    // A name goes back to bytes that read again as the same name. (One server holding the same
    // name both in Latin-1 and in UTF-8 cannot be told apart: the Latin-1 one is reached.)
    for (const QString& riga : *righe) {
        if (DecodificaRigaServer(CodificaPerServer(riga)) != riga) {
            std::abort();
        }
    }
    return 0;
}
