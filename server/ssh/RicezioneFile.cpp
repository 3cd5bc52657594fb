/*
 * Bytes go both to a temporary file and to a running checksum, whose length is the write offset. A
 * failure to open or write the file is kept rather than raised, so bytes keep being taken and the
 * error comes out only in Verifica.
 */
#include "server/ssh/RicezioneFile.h"

RicezioneFile::RicezioneFile(const QString& percorsoServer, const QString& percorsoLocale,
                             qint64 massimo, bool perLaLettura, std::optional<quint32> maschera)
    : massimo_(massimo) {
    try {
        locale_.emplace(percorsoLocale, percorsoServer);
        if (perLaLettura) {
            locale_->SoloPerLaLettura();
        }
        if (maschera) {
            locale_->UsaMaschera(*maschera);
        }
    } catch (const ErroreServer& errore) {
        errore_ = errore;
    }
}

bool RicezioneFile::Aggiungi(const char* dati, qint64 quanti) {
    // With massimo 100 and 90 taken, 20 more bytes are refused as a whole.
    if (quanti > massimo_ - crc_.Lunghezza()) {
        return false;
    }
    if (!errore_) {
        try {
            locale_->Scrivi(crc_.Lunghezza(), dati, quanti, massimo_);
        } catch (const ErroreServer& errore) {
            errore_ = errore;
        }
    }
    crc_.Aggiungi(dati, quanti);
    return true;
}

void RicezioneFile::Verifica() const {
    if (errore_) {
        throw *errore_;
    }
}
