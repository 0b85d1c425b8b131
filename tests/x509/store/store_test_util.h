// Shared pieces of the trusted store's tests: the committed fixtures
// (tests/fixtures/x509/store, made by make_fixtures.sh), a store that
// judges validity at the fixtures' instant, and adding by fixture name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex::store_test {

// 2030-06-01 00:00 UTC: inside every fixture's validity but those made to
// be expired (2020-2029) or not yet valid (from 2031).
TDateTime TestTime();

// A fixture by its file name without extension: a certificate (.der) or a
// CRL (.crl) of tests/fixtures/x509/store; a path with a "/" is taken
// relative to tests/fixtures (the certificate fixtures' DSA chain).
ASN1Ref Cert(const std::string& name);
ASN1Ref CRL(const std::string& name);
std::string Bytes(const std::string& name);  // the .der file's octets

// A store judging validity at TestTime().
class TTestStore : public TX509TrustedCertificates {
 public:
  TTestStore() { SetValidationTime(TestTime()); }
};

// AddCertificate of the fixture; index receives the result.
TCertStatusCode Add(TX509TrustedCertificates& store, const std::string& name,
                    bool explicitTrust = false, bool allowExpired = false,
                    std::int32_t* index = nullptr);
TCertStatusCode AddCRL(TX509TrustedCertificates& store, const std::string& name,
                       std::int32_t* index = nullptr);
// Adds each name in order: the first explicitly trusted, the others not;
// fails the test at the first one refused.
void AddChain(TX509TrustedCertificates& store, const std::vector<std::string>& names,
              bool allowExpired = false);

// "P1" ... "P9" as the fixtures' policy identifiers.
std::string Policy(int n);

}  // namespace halvex::store_test
