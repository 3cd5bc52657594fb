/*
 * Picks the cipher list to propose by asking the processor, once per process, whether it has AES
 * instructions; with them, AES-GCM goes first.
 */
#include "server/ssh/CifrariSsh.h"

#if defined(_M_X64) && defined(_MSC_VER)
#include <intrin.h>
#elif defined(__x86_64__)
#include <cpuid.h>
#endif

namespace ssh {

bool HaAes() {
    // Bit 25 of ECX of CPUID leaf 1; never on processors that are not x86-64.
    constexpr unsigned int bitAes = 1U << 25;
    // A function-local static, so the lambda runs only on the first call, thread-safely, and later
    // calls reuse the answer.
    static const bool ha = [] {
#if defined(_M_X64) && defined(_MSC_VER)
        int registri[4] = {};
        __cpuid(registri, 1);
        return (static_cast<unsigned int>(registri[2]) & bitAes) != 0;
#elif defined(__x86_64__)
        unsigned int a = 0;
        unsigned int b = 0;
        unsigned int c = 0;
        unsigned int d = 0;
        // __get_cpuid returns 0 when leaf 1 is unsupported, so c is tested only after it was
        // filled.
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bitAes) != 0;
#else
        return false;
#endif
    }();
    return ha;
}

const char* CifrariProposti() {
    return HaAes() ? "aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                     "chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr"
                   : nullptr;
}

} // namespace ssh
