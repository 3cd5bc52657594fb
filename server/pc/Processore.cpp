/*
 * Reads the x86-64 feature bits once and tells whether both PCLMULQDQ and SSSE3 are there. Other
 * processors give 0, so the answer there is false.
 */
#include "server/pc/Processore.h"

#if defined(_M_X64) && defined(_MSC_VER)
#include <intrin.h>
#elif defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {
// ECX of CPUID leaf 1; 0 on processors that are not x86-64.
unsigned int Caratteristiche() {
#if defined(_M_X64) && defined(_MSC_VER)
    int registri[4] = {};
    __cpuid(registri, 1);
    return static_cast<unsigned int>(registri[2]);
#elif defined(__x86_64__)
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    // __get_cpuid gives 0 when leaf 1 cannot be asked, and then no feature is reported.
    return __get_cpuid(1, &a, &b, &c, &d) != 0 ? c : 0U;
#else
    return 0;
#endif
}

constexpr unsigned int bitSsse3 = 1U << 9;
constexpr unsigned int bitPclmul = 1U << 1;
} // namespace

namespace processore {

bool HaMoltiplicazioneSenzaRiporto() {
    // Both bits must be set: with only one, the masked value differs from the mask. The static is
    // computed on the first call only.
    static const bool ha = (Caratteristiche() & (bitPclmul | bitSsse3)) == (bitPclmul | bitSsse3);
    return ha;
}

} // namespace processore
