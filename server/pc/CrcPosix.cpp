#include "server/pc/CrcPosix.h"

#include "server/pc/Processore.h"

#include <array>

#if defined(__x86_64__) || defined(_M_X64)
#define TRAVASATORE_CRC_PIEGATO 1
#include <immintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define CON_PCLMUL __attribute__((target("pclmul,ssse3")))
#else
#define CON_PCLMUL
#endif
#endif

namespace {
// Eight tables: eight bytes a step instead of one, for the pieces too short to fold.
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
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
        }
    }
    return t;
}

constexpr Tavole tavole = CreaTavole();

quint32 Byte(quint32 crc, unsigned char b) {
    return (crc << 8) ^ tavole[0][(crc >> 24) ^ b];
}

quint32 AggiungiConTavole(quint32 crc, const unsigned char* p, qint64 quanti) {
    while (quanti >= 8) {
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
    return crc;
}

#ifdef TRAVASATORE_CRC_PIEGATO
constexpr quint64 polinomio = 0x104C11DB7ULL;

// x^n modulo the polynomial: multiplied by it, a block counts as if it stood n bits further on.
constexpr quint64 Resto(int n) {
    quint64 r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ULL) {
            r ^= polinomio;
        }
    }
    return r;
}

// 16 bytes as one polynomial of degree < 128, the first byte's first bit the highest term.
CON_PCLMUL __m128i Carica(const unsigned char* p) {
    const __m128i rovescia = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), rovescia);
}

// a·x^D modulo the polynomial (within 96 bits), with k holding x^(D+64) above and x^D below.
CON_PCLMUL __m128i Piega(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// The blocks of 16 bytes (at least four) folded onto one remainder four at a time, as in the
// CRC by carry-less multiplication: about ten times the tables' speed. The register's value
// goes into the first four bytes; the result is the register after the last block.
CON_PCLMUL quint32 AggiungiPiegando(quint32 crc, const unsigned char* p, qint64 blocchi) {
    const __m128i k512 =
        _mm_set_epi64x(static_cast<long long>(Resto(512 + 64)), static_cast<long long>(Resto(512)));
    const __m128i k128 =
        _mm_set_epi64x(static_cast<long long>(Resto(128 + 64)), static_cast<long long>(Resto(128)));
    __m128i a0 = _mm_xor_si128(Carica(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i a1 = Carica(p + 16);
    __m128i a2 = Carica(p + 32);
    __m128i a3 = Carica(p + 48);
    p += 64;
    blocchi -= 4;
    for (; blocchi >= 4; blocchi -= 4, p += 64) {
        a0 = _mm_xor_si128(Piega(a0, k512), Carica(p));
        a1 = _mm_xor_si128(Piega(a1, k512), Carica(p + 16));
        a2 = _mm_xor_si128(Piega(a2, k512), Carica(p + 32));
        a3 = _mm_xor_si128(Piega(a3, k512), Carica(p + 48));
    }
    a1 = _mm_xor_si128(Piega(a0, k128), a1);
    a2 = _mm_xor_si128(Piega(a1, k128), a2);
    a3 = _mm_xor_si128(Piega(a2, k128), a3);
    for (; blocchi > 0; --blocchi, p += 16) {
        a3 = _mm_xor_si128(Piega(a3, k128), Carica(p));
    }
    // What is left has the same remainder as all the blocks: its own 16 bytes give the CRC.
    alignas(16) unsigned char resto[16];
    _mm_store_si128(
        reinterpret_cast<__m128i*>(resto),
        _mm_shuffle_epi8(a3, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)));
    return AggiungiConTavole(0, resto, 16);
}
#endif
} // namespace

void CrcPosix::Aggiungi(const char* dati, qint64 quanti) {
    const auto* p = reinterpret_cast<const unsigned char*>(dati);
    lunghezza_ += quanti;
    quint32 crc = crc_;
#ifdef TRAVASATORE_CRC_PIEGATO
    if (quanti >= 256 && processore::HaMoltiplicazioneSenzaRiporto()) {
        const qint64 blocchi = quanti / 16;
        crc = AggiungiPiegando(crc, p, blocchi);
        p += blocchi * 16;
        quanti -= blocchi * 16;
    }
#endif
    crc_ = AggiungiConTavole(crc, p, quanti);
}

quint32 CrcPosix::Valore() const {
    quint32 crc = crc_;
    for (quint64 n = static_cast<quint64>(lunghezza_); n != 0; n >>= 8) {
        crc = Byte(crc, static_cast<unsigned char>(n & 0xFF));
    }
    return ~crc;
}
