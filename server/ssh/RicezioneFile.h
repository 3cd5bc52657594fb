#pragma once

#include "server/ErroreServer.h"
#include "server/pc/CrcPosix.h"
#include "server/pc/FileParziale.h"

#include <QString>
#include <optional>

// A file coming through the shell: every byte is counted into the checksum and written to the
// temporary file while that can be done. A failure to write is kept and told only once the
// file's end has been read, so that the shell's output stays in step with its commands.
class RicezioneFile final {
    Q_DISABLE_COPY_MOVE(RicezioneFile)

public:
    // A copy for the reading alone (a listing) need not reach the disk.
    RicezioneFile(const QString& percorsoServer, const QString& percorsoLocale, qint64 massimo,
                  bool perLaLettura, std::optional<quint32> maschera);

    // False, and nothing taken, when the bytes would go beyond massimo.
    bool Aggiungi(const char* dati, qint64 quanti);
    // Raises the error that the temporary file met, if any.
    void Verifica() const;
    const CrcPosix& Crc() const { return crc_; }
    // Only after Verifica.
    FileParziale& File() { return *locale_; }

private:
    std::optional<FileParziale> locale_;
    std::optional<ErroreServer> errore_;
    CrcPosix crc_;
    qint64 massimo_;
};
