/*
 * Computes the POSIX cksum CRC: Aggiungi takes data in pieces and counts its length, while Valore
 * appends that length and inverts, leaving the state open for more data.
 */
#include "server/CrcPosix.h"

#include <array>

namespace {
// Eight tables: eight bytes a step instead of one, since copies run at hundreds of MB/s.
using Tavole = std::array<std::array<quint32, 256>, 8>;

constexpr Tavole CreaTavole() {
    Tavole t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000U) ? (c << 1) ^ 0x04C11DB7U : c << 1;
        }
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            // Table k gives the effect of a byte followed by k zero bytes, so eight bytes can be
            // looked up at once.
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
        }
    }
    return t;
}

constexpr Tavole tavole = CreaTavole();

quint32 Byte(quint32 crc, unsigned char b) {
    return (crc << 8) ^ tavole[0][(crc >> 24) ^ b];
}
} // namespace

void CrcPosix::Aggiungi(const char* dati, qint64 quanti) {
    const auto* p = reinterpret_cast<const unsigned char*>(dati);
    lunghezza_ += quanti;
    quint32 crc = crc_;
    while (quanti >= 8) {
        // The first four bytes fold into the register; the last four are looked up directly.
        crc ^= (quint32{p[0]} << 24) | (quint32{p[1]} << 16) | (quint32{p[2]} << 8) | p[3];
        crc = tavole[7][crc >> 24] ^ tavole[6][(crc >> 16) & 0xFF] ^ tavole[5][(crc >> 8) & 0xFF] ^
              tavole[4][crc & 0xFF] ^ tavole[3][p[4]] ^ tavole[2][p[5]] ^ tavole[1][p[6]] ^
              tavole[0][p[7]];
        p += 8;
        quanti -= 8;
    }
    while (quanti-- > 0) {
        crc = Byte(crc, *p++);
    }
    crc_ = crc;
}

quint32 CrcPosix::Valore() const {
    quint32 crc = crc_;
    // Length bytes go low first and stop after the highest nonzero one: 300 appends 0x2C then
    // 0x01, and zero appends none.
    for (quint64 n = static_cast<quint64>(lunghezza_); n != 0; n >>= 8) {
        crc = Byte(crc, static_cast<unsigned char>(n & 0xFF));
    }
    return ~crc;
}
