// DER helpers shared by the key readers of this unit: decoding a whole
// structure, looking at universal tags and items, reading INTEGERs into
// integers of toolkit/mp, and the AlgorithmIdentifier and
// SubjectPublicKeyInfo shapes. Every failure is EKeyFormat.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/x509/keys/key_errors.h"
#include "toolkit/x509/keys/public_key_info.h"

namespace halvex::keys {

[[noreturn]] inline void Bad(const std::string& reason) { throw EKeyFormat(reason); }

// One DER structure filling all of der.
ASN1Ref Decode(std::string_view der);

bool Is(const TASN1Struct* n, std::uint32_t tag);
// Items of a constructed node, -1 otherwise.
std::int32_t Count(const TASN1Struct* n);
// Item i, or null when there is none.
TASN1Struct* Item(const TASN1Struct* n, std::int32_t i);

// A non-negative INTEGER's value; what names it in the error.
MPInt Integer(TASN1Struct* n, const char* what);
// Whether n is the one-octet INTEGER value.
bool IntegerIs(TASN1Struct* n, int value);
// Unsigned big-endian octets as an integer (0 for none).
MPInt OctetsInt(std::string_view bytes);

// Throws unless the algorithm is the expected one ("not an EC key
// (algorithm 1.2.840.113549.1.1.1)").
void RequireAlgorithm(const std::string& algorithm_oid, const char* expected, const char* what);

// AlgorithmIdentifier: the OID and the DER of the parameters.
void ReadAlgorithm(TASN1Struct* alg, std::string& oid, std::string& parameters_der);

// n as a SubjectPublicKeyInfo; false when its shape is another one.
bool TryPublicKeyInfo(TASN1Struct* n, TPublicKeyInfo& out);

}  // namespace halvex::keys
