#pragma once

// What the processor does in hardware, asked once: the checksum takes the faster way where it has
// it.
namespace processore {

// Carry-less multiplication (PCLMULQDQ) with SSSE3's byte shuffle.
bool HaMoltiplicazioneSenzaRiporto();

} // namespace processore
