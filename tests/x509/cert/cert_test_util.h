// Shared pieces of the certificate reader tests: the committed fixtures
// (tests/fixtures/x509/cert, made by make_fixtures.sh), decoding, and a
// small DER builder for hand-made structures.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/common/der_builder.h"
#include "tests/common/files.h"
#include "tests/common/hex.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex::cert_test {

inline std::string FixtureBytes(const std::string& name) {
  return test::ReadFile(test::FixturePath("x509/cert/" + name));
}

// Decodes der into a fresh untyped ReadOnly node, as the store does.
inline ASN1Ref Decode(std::string_view der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

// A fixture certificate by its name without ".der".
inline ASN1Ref Load(const std::string& name) { return Decode(FixtureBytes(name + ".der")); }

inline std::string Hex(std::string_view text) { return HexToOctets(text); }

using test::Cat;
using test::Octets;
using test::Oid;
using test::Seq;
using test::Tlv;

// Extension { extnID, [critical TRUE,] OCTET STRING value }.
inline std::string Extension(std::string_view oid, bool critical, std::string_view value) {
  return Seq({Oid(oid), critical ? Hex("0101FF") : std::string(), Octets(value)});
}

// An unsigned version 3 certificate (issuer and subject both `name`, CN=t
// by default; the subjectPublicKeyInfo `spki`, a small RSA key by
// default) whose extensions block holds the given SEQUENCE OF Extension
// contents, or that has no extensions block at all.
inline std::string CertificateWith(std::string_view extensions, bool block = true,
                                   std::string name = {}, std::string spki = {}) {
  if (name.empty()) name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "t")}))});
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11"), Hex("0500")});
  const std::string validity = Seq({Tlv(0x17, "200101000000Z"), Tlv(0x17, "300101000000Z")});
  if (spki.empty())
    spki = Seq({Seq({Oid("1.2.840.113549.1.1.1"), Hex("0500")}),
                Tlv(0x03, Hex("00") + Seq({Hex("020100FF"), Hex("020103")}))});
  std::string tbs = Cat({Tlv(0xA0, Hex("020102")), Hex("020101"), alg, name, validity, name, spki});
  if (block) tbs += Tlv(0xA3, Tlv(0x30, extensions));
  return Seq({Tlv(0x30, tbs), alg, Tlv(0x03, Hex("0000"))});
}

// A certificate holding the SubjectPublicKeyInfo { algorithm, BIT STRING
// with key } (no unused bits).
inline std::string CertificateWithKey(std::string_view algorithm, std::string_view key) {
  return CertificateWith(
      "", false, {},
      Seq({std::string(algorithm), Tlv(0x03, std::string(1, '\0') + std::string(key))}));
}

}  // namespace halvex::cert_test
