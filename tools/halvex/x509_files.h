// The X.509 files of the halvex commands: certificates and revocation
// lists in DER or PEM, read into untyped trees as the toolkit's readers
// take them, and written back.
//
// A PEM file may hold several blocks (a bundle); the blocks of the labels
// asked for are taken in order, others ignored. Every error names the path
// (std::runtime_error; main prints it and exits 2).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::cli {

// Starts the ASN.1 engine with the module texts and the value conversions.
void StartX509();

// The encodings of a file: the PEM blocks with one of the labels, or the
// DER input itself. "PATH: no CERTIFICATE block" when a PEM file has none.
std::vector<std::string> PemOrDer(const std::string& path,
                                  std::initializer_list<const char*> labels);

// One element decoded into a fresh untyped ReadOnly tree: "PATH: not DER:
// ..." or "PATH: data after the <what>".
ASN1Ref DecodeElement(const std::string& der, const std::string& path, const char* what);

// The certificates and revocation lists of a file ("PATH: not a
// certificate", "PATH: not a revocation list" for other structures).
std::vector<ASN1Ref> ReadCertificates(const std::string& path);
std::vector<ASN1Ref> ReadCRLs(const std::string& path);
// The first one of the file.
ASN1Ref ReadCertificate(const std::string& path);
ASN1Ref ReadCRL(const std::string& path);

// Writes DER, or PEM under label; replaces path only once the whole file
// is written (a temporary file beside it is renamed), so an input may be
// its own output. "-" writes standard output.
void WriteDerOrPem(const std::string& path, const std::string& der, bool pem, const char* label);

}  // namespace halvex::cli
