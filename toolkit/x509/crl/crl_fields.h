// The fields of a revocation list (X.509 CertificateList) held as a node
// tree: its issuer, update times, extensions and CRL numbers.
//
// The readers address tbsCertList's children by position (the version
// INTEGER is optional and untagged) and never raise; they return
//    0  read,
//   -1  the structure is not what the reader expects,
//    8  absent (no crlExtensions),
//    1  an index past the end (or the end of a walk).
//
//   TX501Name issuer;
//   if (ExtractCRLIssuer(crl, issuer, true, kSeparatorCRLF) >= 0) ...
//   TX509Extension ext;
//   if (FindCRLExtension(crl, "2.5.29.28", ext) == 0) ...
//   TCRLNumber number = ExtractCRLNumber(crl);
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_names.h"
#include "toolkit/x509/crl/crl_number.h"

namespace halvex {

// The issuer Name node inside the CRL (no copy): 0, or -1 unless
// tbsCertList is a SEQUENCE of at least two children with a SEQUENCE
// where the issuer belongs.
int ExtractCRLIssuerNode(const TASN1Struct* crl, TASN1Struct*& node);
// InterpretName of that node (-1 when there is none).
int ExtractCRLIssuer(const TASN1Struct* crl, TX501Name& name, bool upperCase, char16_t separator);

// thisUpdate, and nextUpdate (0 when the CRL has none), as the UTC
// instants written: 0, or -1 when thisUpdate or a present nextUpdate does
// not decode.
int ExtractCRLUpdates(const TASN1Struct* crl, TDateTime& thisUpdate, TDateTime& nextUpdate);

// The CRL extension at a 0-based index, decoded with InterpretExtension:
// 8 when the CRL has no crlExtensions, 1 past the end, -1 malformed.
int ExtractCRLExtension(const TASN1Struct* crl, std::int32_t index, TX509Extension& ext);
// Walks ExtractCRLExtension from index 0 until an extension's extnID is
// the dotted oid: 0 found, else the first nonzero walk result (8 no
// crlExtensions, 1 not found, -1 a malformed extension before it).
int FindCRLExtension(const TASN1Struct* crl, std::string_view oid, TX509Extension& ext);

// cRLNumber (2.5.29.20) and the base number of deltaCRLIndicator
// (2.5.29.27) as unsigned big integers; absent when the extension is
// absent or is not a non-negative INTEGER.
TCRLNumber ExtractCRLNumber(const TASN1Struct* crl);
TCRLNumber ExtractBaseCRLNumber(const TASN1Struct* crl);
// The same with the reason: 0 read, 8 or 1 absent, -1 malformed (the
// lookup failed, or the value is no INTEGER or is negative).
int ReadCRLNumber(const TASN1Struct* crl, std::string_view oid, TCRLNumber& number);

}  // namespace halvex
