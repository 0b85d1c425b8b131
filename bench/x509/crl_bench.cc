// Serial number look-ups in revocation lists of 1,000, 10,000 and 100,000
// entries, against OpenSSL (one operation is one look-up; half the serials
// asked for are on the list):
//
//   lookup/N           TRevokedSerialIndex::Find on the index of a parsed
//                      CRL, against X509_CRL_get0_by_serial on a parsed
//                      X509_CRL (sorted by its first look-up, in setup);
//   lookup-linear/N    FindRevokedSerial, which visits every entry (no
//                      index), against the same;
//   parse-and-index/N  decoding the CRL and building the index, against
//                      d2i_X509_CRL and the first look-up, which sorts.
#include <openssl/x509.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "tests/common/der_builder.h"
#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/crl/crl_entries.h"

namespace {

using namespace halvex;
using halvex::test::Cat;
using halvex::test::Oid;
using halvex::test::Seq;
using halvex::test::Tlv;
using vellmark::bench::Fail;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

void Start() { halvex::test::StartX509Toolkit(); }

struct X509CRLFree {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using X509CRLPtr = std::unique_ptr<X509_CRL, X509CRLFree>;
struct IntegerFree {
  void operator()(ASN1_INTEGER* i) const { ASN1_INTEGER_free(i); }
};
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, IntegerFree>;

// A CRL of n entries with random 16-octet serials (positive, as CAs write
// them), and 256 serials to look up: even ones from the list, odd ones not.
struct Workload {
  std::string Der;
  // Content octets alone, without tag or length. The first query is the first entry of the list,
  // so it is present at any size.
  std::vector<std::string> Queries;
};

std::string RandomSerial(std::mt19937_64& random) {
  std::string serial(16, '\0');
  for (char& c : serial) c = char(random());
  // Clears the sign bit and sets the lowest bit, so the first octet is odd and between 0x01 and
  // 0x7F (0x80 becomes 0x01, 0xFE becomes 0x7F). The 16 octets are then already the minimal DER
  // content of a positive INTEGER, with no zero octet to add or strip.
  serial[0] = char((serial[0] & 0x7F) | 0x01);
  return serial;
}

// Builds each workload once and keeps it in a static slot, so the reference stays good for the
// benchmark bodies that capture it. Only 1000, 10000 and 100000 may be passed: every size other
// than the first two maps to slot 2.
const Workload& WorkloadOf(std::size_t n) {
  static std::vector<std::unique_ptr<Workload>> made(3);
  const std::size_t slot = n == 1000 ? 0 : n == 10000 ? 1 : 2;
  if (made[slot]) return *made[slot];
  auto w = std::make_unique<Workload>();
  // Seeding with n gives the same list and queries on each run.
  std::mt19937_64 random(n);
  std::vector<std::string> serials;
  std::string entries;
  for (std::size_t i = 0; i < n; ++i) {
    serials.push_back(RandomSerial(random));
    // Each entry is a serial and a UTCTime revocation date, without extensions. Entries stay in
    // random order, so the list is not sorted by serial.
    entries += Seq({Tlv(0x02, serials.back()), Tlv(0x17, "240601000000Z")});
  }
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11"), Tlv(0x05, "")});
  const std::string name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "Bench CA")}))});
  // TBSCertList order: version 1 (which means v2), signature algorithm, issuer, thisUpdate,
  // nextUpdate, revoked entries.
  const std::string tbs = Seq({Tlv(0x02, "\x01"), alg, name, Tlv(0x17, "240101000000Z"),
                               Tlv(0x17, "340101000000Z"), Tlv(0x30, entries)});
  // The BIT STRING holds just its count of unused bits, so the signature is empty. The explicit
  // length of 1 matters: a plain "\0" literal would make an empty string.
  w->Der = Seq({tbs, alg, Tlv(0x03, std::string(1, '\0'))});
  // 7919 shares no factor with the sizes, so the 128 even i pick distinct entries spread over the
  // list: i = 2 takes entry 838 of 1,000 or 5838 of 10,000. Odd i draw fresh serials, whose chance
  // of matching an entry is negligible; CheckFound relies on that.
  for (std::size_t i = 0; i < 256; ++i)
    w->Queries.push_back(i % 2 == 0 ? serials[(i * 7919) % n] : RandomSerial(random));
  made[slot] = std::move(w);
  return *made[slot];
}

ASN1Ref Parse(const std::string& der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

X509CRLPtr OpenSslParse(const std::string& der) {
  // d2i_X509_CRL advances the pointer it is given, hence the local p. The result is null if
  // decoding fails.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509CRLPtr(d2i_X509_CRL(nullptr, &p, long(der.size())));
}

std::vector<IntegerPtr> OpenSslQueries(const Workload& w) {
  std::vector<IntegerPtr> out;
  for (const std::string& q : w.Queries) {
    const auto* p = reinterpret_cast<const unsigned char*>(q.data());
    out.emplace_back(ASN1_INTEGER_new());
    // An ASN1_INTEGER holds a big-endian magnitude with the sign kept in its type, so the octets
    // of a positive serial can be set as they are. ASN1_STRING_set copies them.
    ASN1_STRING_set(out.back().get(), p, int(q.size()));
  }
  return out;
}

// Half the queries must be found, by both sides.
void CheckFound(std::size_t found, std::size_t asked) {
  if (found * 2 != asked) Fail("found " + std::to_string(found) + " of " + std::to_string(asked));
}

TBody OursLookup(std::size_t n) {
  Start();
  const Workload& w = WorkloadOf(n);
  ASN1Ref crl = Parse(w.Der);
  auto index = std::make_shared<TRevokedSerialIndex>(crl.get());
  return [index, &w](std::uint64_t iterations) {
    std::size_t found = 0, asked = 0;
    for (std::uint64_t i = 0; i < iterations; ++i, ++asked)
      found += index->Find(w.Queries[i % w.Queries.size()]) >= 0;
    // Hits and misses alternate, so exactly half is certain only after whole rounds of 256
    // queries; 257 look-ups would find 129. Other counts go unchecked.
    if (asked >= w.Queries.size() && asked % w.Queries.size() == 0) CheckFound(found, asked);
  };
}

// A certificate holding a serial, as FindRevokedSerial takes it.
std::string CertWithSerial(const std::string& serial) {
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11")});
  // Only version, serial, algorithm and an empty signature are present; names, validity and key
  // are left out.
  return Seq({Seq({Tlv(0xA0, Tlv(0x02, "\x02")), Tlv(0x02, serial)}), alg,
              Tlv(0x03, std::string(1, '\0'))});
}

TBody OursLinear(std::size_t n) {
  Start();
  const Workload& w = WorkloadOf(n);
  auto crl = std::make_shared<ASN1Ref>(Parse(w.Der));
  auto certs = std::make_shared<std::vector<ASN1Ref>>();
  // Certificates are parsed here, in setup, so the timed loop holds only the search.
  for (const std::string& q : w.Queries) certs->push_back(Parse(CertWithSerial(q)));
  return [crl, certs](std::uint64_t iterations) {
    std::size_t found = 0;
    for (std::uint64_t i = 0; i < iterations; ++i)
      found += FindRevokedSerial((*certs)[i % certs->size()].get(), crl->get()) >= 0;
    Keep(found);
  };
}

TBody OpenSslLookup(std::size_t n) {
  const Workload& w = WorkloadOf(n);
  // Ownership moves to a shared_ptr because a lambda capturing a unique_ptr could not be copied.
  auto crl = std::shared_ptr<X509_CRL>(OpenSslParse(w.Der).release(), X509_CRL_free);
  auto queries = std::make_shared<std::vector<IntegerPtr>>(OpenSslQueries(w));
  X509_REVOKED* r = nullptr;
  X509_CRL_get0_by_serial(crl.get(), &r, (*queries)[0].get());  // sorts the entries
  return [crl, queries](std::uint64_t iterations) {
    std::size_t found = 0, asked = 0;
    for (std::uint64_t i = 0; i < iterations; ++i, ++asked) {
      X509_REVOKED* entry = nullptr;
      // The call returns 0 when the serial is absent and 2 for an entry with reason removeFromCRL;
      // these entries carry no reason, so a hit is 1.
      found +=
          X509_CRL_get0_by_serial(crl.get(), &entry, (*queries)[i % queries->size()].get()) == 1;
    }
    if (asked >= queries->size() && asked % queries->size() == 0) CheckFound(found, asked);
  };
}

TBody OursParseAndIndex(std::size_t n) {
  Start();
  const Workload& w = WorkloadOf(n);
  return [&w](std::uint64_t iterations) {
    for (std::uint64_t i = 0; i < iterations; ++i) {
      ASN1Ref crl = Parse(w.Der);
      TRevokedSerialIndex index(crl.get());
      // This look-up matches the one the OpenSSL side needs to trigger its sort.
      if (index.Size() != 0 && index.Find(w.Queries[0]) < 0) Fail("serial not found");
    }
  };
}

TBody OpenSslParseAndIndex(std::size_t n) {
  const Workload& w = WorkloadOf(n);
  auto queries = std::make_shared<std::vector<IntegerPtr>>(OpenSslQueries(w));
  return [&w, queries](std::uint64_t iterations) {
    for (std::uint64_t i = 0; i < iterations; ++i) {
      // The CRL must be decoded anew in each iteration, since one already sorted would not be
      // sorted again by the next look-up.
      X509CRLPtr crl = OpenSslParse(w.Der);
      X509_REVOKED* r = nullptr;
      if (X509_CRL_get0_by_serial(crl.get(), &r, (*queries)[0].get()) != 1)
        Fail("serial not found");
    }
  };
}

// Initialising this constant registers the rows during static initialisation. Pair is given
// factories that capture n by value, so they stay usable after the loop has ended, and no workload
// is built until a factory is called.
const bool kRegistered = [] {
  for (std::size_t n : {std::size_t(1000), std::size_t(10000), std::size_t(100000)}) {
    const std::string size = n == 1000 ? "1k" : n == 10000 ? "10k" : "100k";
    vellmark::bench::Pair(
        "lookup/" + size, [n] { return OursLookup(n); }, [n] { return OpenSslLookup(n); });
  }
  for (std::size_t n : {std::size_t(1000), std::size_t(10000)}) {
    const std::string size = n == 1000 ? "1k" : "10k";
    vellmark::bench::Pair(
        "lookup-linear/" + size, [n] { return OursLinear(n); }, [n] { return OpenSslLookup(n); });
  }
  for (std::size_t n : {std::size_t(1000), std::size_t(100000)}) {
    const std::string size = n == 1000 ? "1k" : "100k";
    vellmark::bench::Pair(
        "parse-and-index/" + size, [n] { return OursParseAndIndex(n); },
        [n] { return OpenSslParseAndIndex(n); });
  }
  return true;
}();

}  // namespace
