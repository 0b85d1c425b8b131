// The steps every RSA and Rabin-Williams signature form shares, around its
// message encoding: from a signature to the representative it carries,
// and from a representative to the signature octets.
#pragma once

#include <cstddef>

#include "toolkit/mp/if/if_types.h"
#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// F = the representative that Signature carries under Key, by the key's
// verification primitive. A signature is at most the modulus length in
// octets (RFC 8017; a shorter one stands for one with leading zero
// octets): what is longer, even by zero octets, is refused before any
// arithmetic, so each signature value has one accepted encoding of each
// length up to the modulus length and nothing longer. False also for an
// unusable key (N < 2, E < 1), a zero signature, an out-of-range value,
// and a representative of more than bits(N) - 1 bits.
bool IFRecoverRepresentative(const TIFPublicKey& Key, const void* Signature,
                             std::size_t SignatureLength, PMPInteger& F);

// Applies Key's signature primitive to F and writes the signature into
// Buffer: in its minimal length, or right-aligned in exactly the modulus
// length when PadToModulus is set. Error "Insufficient buffer: <needed> -
// <buffer length>"; returns the length written.
std::size_t IFWriteSignature(const TIFPrivateKey& Key, PMPInteger F, bool PadToModulus,
                             std::size_t BufferLength, void* Buffer);

}  // namespace halvex
