// Shared pieces of the revocation-list tests: the committed fixtures
// (tests/fixtures/x509/crl, made by make_fixtures.sh), decoding, and
// OpenSSL's parse of a CRL as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "tests/common/der_builder.h"
#include "tests/common/files.h"
#include "tests/common/openssl_x509.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex::crl_test {

using test::Cat;
using test::Octets;
using test::Oid;
using test::Seq;
using test::Tlv;

inline std::string FixtureBytes(const std::string& name) {
  return test::ReadFile(test::FixturePath("x509/crl/" + name));
}

// Decodes der into a fresh untyped ReadOnly node, as the store does.
inline ASN1Ref Decode(std::string_view der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

// A fixture CRL ("rsa_full") or certificate ("ca_rsa") by its name.
inline ASN1Ref LoadCRL(const std::string& name) { return Decode(FixtureBytes(name + ".crl")); }
inline ASN1Ref LoadCert(const std::string& name) { return Decode(FixtureBytes(name + ".der")); }

using test::OpenSslCertificate;
using test::OpenSslCRL;
using test::UnixSeconds;
using test::X509CRLPtr;
using test::X509Ptr;

// The magnitude octets of an ASN1_INTEGER (empty for zero).
std::string MagnitudeOf(const ASN1_INTEGER* value);

// Hexadecimal text, blanks allowed.
inline std::string Hex(std::string_view text) { return HexToOctets(text); }

// An unsigned version 2 CRL issued by CN=t: entries is the contents of
// revokedCertificates (none when empty), extensions the contents of the
// SEQUENCE OF Extension (no crlExtensions block when empty); tail is
// appended to tbsCertList as it is.
inline std::string CRLWith(std::string_view entries, std::string_view extensions,
                           std::string_view tail = {}) {
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11"), Hex("0500")});
  const std::string name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "t")}))});
  std::string tbs =
      Cat({Hex("020101"), alg, name, Tlv(0x17, "240101000000Z"), Tlv(0x17, "340101000000Z")});
  if (!entries.empty()) tbs += Tlv(0x30, entries);
  if (!extensions.empty()) tbs += Tlv(0xA0, Tlv(0x30, extensions));
  tbs += tail;
  return Seq({Tlv(0x30, tbs), alg, Tlv(0x03, Hex("00"))});
}

// One entry { serial contents, UTCTime, [extensions contents] }.
inline std::string Entry(std::string_view serial, std::string_view extensions = {}) {
  return Seq({Tlv(0x02, serial), Tlv(0x17, "240601000000Z"),
              extensions.empty() ? std::string() : Tlv(0x30, extensions)});
}

// Extension { extnID, [critical TRUE,] OCTET STRING value }.
inline std::string Extension(std::string_view oid, bool critical, std::string_view value) {
  return Seq({Oid(oid), critical ? Hex("0101FF") : std::string(), Octets(value)});
}

// The CRL fixtures, every one signed by the CA named beside it.
struct SignedFixture {
  const char* crl;
  const char* ca;
};
inline constexpr SignedFixture kSignedFixtures[] = {
    {"rsa_v1", "ca_rsa"},
    {"rsa_base", "ca_rsa"},
    {"rsa_full", "ca_rsa"},
    {"rsa_delta", "ca_rsa"},
    {"rsa_idp_point1", "ca_rsa"},
    {"rsa_idp_point2", "ca_rsa"},
    {"rsa_idp_ca", "ca_rsa"},
    {"rsa_number_2p31", "ca_rsa"},
    {"rsa_number_20", "ca_rsa"},
    {"rsa_pss", "ca_rsa"},
    {"ec", "ca_ec"},
    {"dsa", "ca_dsa"},
    {"nocrlsign", "ca_nocrlsign"},
    {"fault_reasons_one_octet", "ca_rsa"},
    {"fault_bad_entry", "ca_rsa"},
};

}  // namespace halvex::crl_test
