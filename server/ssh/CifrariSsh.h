#pragma once

// Which ciphers the connection proposes, by what the processor does in hardware.
namespace ssh {

// AES in hardware (AES-NI), asked once.
bool HaAes();

// The ciphers to propose in both directions, libssh's list with AES-GCM first, where the
// processor has AES in hardware (there AES-GCM costs a fraction of chacha20-poly1305, which
// libssh offers first); nullptr elsewhere: libssh's own order.
const char* CifrariProposti();

} // namespace ssh
