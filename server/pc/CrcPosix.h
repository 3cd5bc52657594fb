#pragma once

#include <QtGlobal>

// The checksum of POSIX cksum (CRC-32, polynomial 0x04C11DB7, most significant bit first, the
// length folded in at the end), computed as the bytes arrive, so that a copy can be compared
// with what the server's cksum says of its file.
class CrcPosix final {
public:
    void Aggiungi(const char* dati, qint64 quanti);
    qint64 Lunghezza() const { return lunghezza_; }
    // The value that cksum prints for the bytes added so far.
    quint32 Valore() const;

private:
    quint32 crc_ = 0;
    qint64 lunghezza_ = 0;
};
