// Revoked entries against OpenSSL's parse of the fixtures (serials, dates,
// reasons, invalidity dates, hold instructions), serial look-ups against
// X509_CRL_get0_by_serial and through the index, malformed entries, and
// the entry record's setters.
#include <openssl/x509v3.h>

#include "tests/x509/crl/crl_test_util.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/x509/crl/crl_entries.h"

namespace halvex {
namespace {

using namespace crl_test;

// Compares the CRL entry readers with OpenSSL over the signed fixtures, then pins edge cases on
// hand-built DER. Entries are reached in two ways: by position, through the extraction functions,
// and by serial, through a linear search or a prebuilt index that must both give the same
// position. Extraction returns 0 when read, 1 when there is nothing to read and -1 when malformed,
// while a search returns -1 for no match. Serials are stripped of leading zeros before they are
// compared with OpenSSL's magnitudes. The last test works on the entry record alone, without a
// CRL.
std::string WithoutLeadingZeros(std::string s) {
  // The bytes 00 FF become FF. A string of zeros only has no first non-zero byte, so it is erased
  // whole and becomes empty.
  s.erase(0, s.find_first_not_of('\0') == std::string::npos ? s.size() : s.find_first_not_of('\0'));
  return s;
}

// The decoded object belongs to the caller and must be freed; null, as for an absent extension,
// becomes an empty string to match HoldInstruction().
std::string OpenSslHoldInstruction(X509_REVOKED* r) {
  auto* oid = static_cast<ASN1_OBJECT*>(
      X509_REVOKED_get_ext_d2i(r, NID_hold_instruction_code, nullptr, nullptr));
  if (oid == nullptr) return {};
  char text[80];
  // The final 1 asks for the dotted number even where OpenSSL knows a name, since the reader
  // returns dotted text.
  OBJ_obj2txt(text, sizeof text, oid, 1);
  ASN1_OBJECT_free(oid);
  return text;
}

// Gives -1 when there is no reason code, the same value ReasonCode() uses, so absent and
// unspecified (0) stay distinct.
int OpenSslReason(X509_REVOKED* r) {
  auto* reason =
      static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
  if (reason == nullptr) return -1;
  const int value = int(ASN1_ENUMERATED_get(reason));
  ASN1_ENUMERATED_free(reason);
  return value;
}

TEST(CRLEntries, EveryEntryAgreesWithOpenSsl) {
  // These counters keep the test from passing on nothing: the comparisons sit in loops and
  // branches that fixtures without such entries would never enter.
  int entries_seen = 0, reasons_seen = 0, dates_seen = 0, holds_seen = 0;
  for (const SignedFixture& f : kSignedFixtures) {
    if (std::string(f.crl) == "fault_bad_entry") continue;
    SCOPED_TRACE(f.crl);
    const std::string der = FixtureBytes(std::string(f.crl) + ".crl");
    ASN1Ref crl = Decode(der);
    X509CRLPtr ossl = OpenSslCRL(der);
    // The stack and its entries are owned by the OpenSSL CRL and are not freed here.
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(ossl.get());
    TX509RevokedCertificates entries;
    const int read = ExtractRevokedCertificates(crl.get(), entries);
    // OpenSSL gives null when the CRL has no revokedCertificates field; the reader reports that as
    // 1, not as success with an empty list.
    if (revoked == nullptr) {
      EXPECT_EQ(read, 1);
      continue;
    }
    ASSERT_EQ(read, 0);
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(entries.Count(), sk_X509_REVOKED_num(revoked));
    for (std::int32_t i = 0; i < entries.Count(); ++i) {
      X509_REVOKED* r = sk_X509_REVOKED_value(revoked, i);
      const TX509RevokedCertificate& e = entries.Items(i);
      // DER puts a 00 before a serial whose top bit is set, a byte the magnitude does not have.
      EXPECT_EQ(WithoutLeadingZeros(e.Serial), MagnitudeOf(X509_REVOKED_get0_serialNumber(r)));
      EXPECT_DOUBLE_EQ(DateTimeToUnixTime(e.RevocationDate),
                       UnixSeconds(X509_REVOKED_get0_revocationDate(r)));
      EXPECT_EQ(e.ReasonCode(), OpenSslReason(r));
      auto* invalidity = static_cast<ASN1_GENERALIZEDTIME*>(
          X509_REVOKED_get_ext_d2i(r, NID_invalidity_date, nullptr, nullptr));
      TDateTime date = 0;
      // The return value tells whether the date is present, so the date itself is compared only
      // when OpenSSL found one.
      EXPECT_EQ(e.InvalidityDate(date), invalidity != nullptr);
      if (invalidity != nullptr) {
        EXPECT_DOUBLE_EQ(DateTimeToUnixTime(date), UnixSeconds(invalidity));
        ASN1_GENERALIZEDTIME_free(invalidity);
        ++dates_seen;
      }
      EXPECT_EQ(e.HoldInstruction(), OpenSslHoldInstruction(r));
      holds_seen += !e.HoldInstruction().empty();
      reasons_seen += e.ReasonCode() >= 0;
      ASSERT_EQ(e.ExtensionCount(), X509_REVOKED_get_ext_count(r));
      for (std::int32_t j = 0; j < e.ExtensionCount(); ++j)
        EXPECT_EQ(e.Extensions(j).Critical,
                  X509_EXTENSION_get_critical(X509_REVOKED_get_ext(r, j)) != 0);
      ++entries_seen;
    }
  }
  // The fixtures hold every kind of entry.
  EXPECT_GT(entries_seen, 30);
  EXPECT_GT(reasons_seen, 20);
  EXPECT_GT(dates_seen, 5);
  EXPECT_GT(holds_seen, 1);
}

TEST(CRLEntries, SerialLookupsAgreeWithOpenSsl) {
  const char* const leaves[] = {"leaf_key",         "leaf_ca",        "leaf_affiliation",
                                "leaf_superseded",  "leaf_cessation", "leaf_hold",
                                "leaf_unspecified", "leaf_highbit",   "leaf_good",
                                "leaf_dp1",         "leaf_dp2",       "ca_rsa"};
  int found = 0;
  for (const SignedFixture& f : kSignedFixtures) {
    if (std::string(f.crl) == "fault_bad_entry") continue;
    const std::string der = FixtureBytes(std::string(f.crl) + ".crl");
    ASN1Ref crl = Decode(der);
    X509CRLPtr ossl = OpenSslCRL(der);
    // Built once per CRL and then asked for every leaf, while FindRevokedSerial below searches the
    // CRL anew each time.
    const TRevokedSerialIndex index(crl.get());
    for (const char* leaf : leaves) {
      SCOPED_TRACE(std::string(f.crl) + " / " + leaf);
      const std::string cert_der = FixtureBytes(std::string(leaf) + ".der");
      ASN1Ref cert = Decode(cert_der);
      X509Ptr x = OpenSslCertificate(cert_der);
      X509_REVOKED* r = nullptr;
      // Only 1 counts as revoked; OpenSSL returns 0 for no match and 2 for an entry whose reason
      // is removeFromCRL.
      const bool revoked =
          X509_CRL_get0_by_serial(ossl.get(), &r, X509_get0_serialNumber(x.get())) == 1;
      const std::int32_t i = FindRevokedSerial(cert.get(), crl.get());
      EXPECT_EQ(i >= 0, revoked);
      EXPECT_EQ(index.FindCertificate(cert.get()), i);
      if (i >= 0) {
        TX509RevokedCertificate entry;
        // The position found must lead back to an entry with the same serial, which ties the
        // search to the extraction by index.
        ASSERT_EQ(ExtractRevokedCertificate(crl.get(), i, entry), 0);
        EXPECT_EQ(WithoutLeadingZeros(entry.Serial),
                  MagnitudeOf(X509_REVOKED_get0_serialNumber(r)));
        ++found;
      }
    }
  }
  EXPECT_GT(found, 40);
}

// A certificate that holds nothing but a serial number.
std::string CertWithSerial(std::string_view serial) {
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11")});
  return Seq({Seq({Tlv(0xA0, Hex("020102")), Tlv(0x02, serial)}), alg, Tlv(0x03, Hex("00"))});
}

TEST(CRLEntries, SerialsCompareWithoutLeadingZerosAndTheLastEntryWins) {
  const std::string entries =
      Cat({Entry(Hex("00FF")), Entry(Hex("01")), Entry(Hex("0000FF")), Entry(Hex("02")),
           Seq({Octets(Hex("01")), Tlv(0x17, "240601000000Z")}),  // not an INTEGER: skipped
           Entry(Hex("01")), Seq({Tlv(0x02, Hex("03"))})});       // one element: skipped
  ASN1Ref crl = Decode(CRLWith(entries, ""));
  const TRevokedSerialIndex index(crl.get());
  // Seven entries less the two skipped ones leave five; repeated serials are counted each time.
  EXPECT_EQ(index.Size(), 5u);
  const struct {
    const char* serial;
    // Positions count skipped entries too. 00FF and 0000FF both reduce to FF at positions 0 and 2,
    // so the later one, 2, is expected; 01 stands at 1 and 5 and gives 5. 0100 does not match 01,
    // because only leading zeros are dropped.
    std::int32_t entry;
  } cases[] = {{"00FF", 2}, {"01", 5}, {"02", 3}, {"03", -1}, {"0100", -1}, {"00", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    ASN1Ref cert = Decode(CertWithSerial(Hex(c.serial)));
    EXPECT_EQ(FindRevokedSerial(cert.get(), crl.get()), c.entry);
    EXPECT_EQ(index.FindCertificate(cert.get()), c.entry);
    EXPECT_EQ(index.Find(Hex(c.serial)), c.entry);
  }
  // A certificate without a serial, a CRL without entries.
  ASN1Ref no_serial = Decode(Seq({Seq({Tlv(0xA0, Hex("020102"))})}));
  EXPECT_EQ(FindRevokedSerial(no_serial.get(), crl.get()), -1);
  EXPECT_EQ(index.FindCertificate(no_serial.get()), -1);
  ASN1Ref empty = LoadCRL("rsa_v1");
  ASN1Ref leaf = LoadCert("leaf_key");
  EXPECT_EQ(FindRevokedSerial(leaf.get(), empty.get()), -1);
  // A CRL without entries still gives a usable index, just an empty one.
  EXPECT_EQ(TRevokedSerialIndex(empty.get()).Size(), 0u);
}

TEST(CRLEntries, MalformedEntriesAreRefused) {
  ASN1Ref bad = LoadCRL("fault_bad_entry");
  TX509RevokedCertificates entries;
  // The list starts with an entry so that the check below proves a failed read empties it.
  entries.Add();
  EXPECT_EQ(ExtractRevokedCertificates(bad.get(), entries), -1);
  EXPECT_EQ(entries.Count(), 0);
  TX509RevokedCertificate entry;
  // A single read judges just the entry asked for, so the first one is readable although the list
  // as a whole is refused.
  EXPECT_EQ(ExtractRevokedCertificate(bad.get(), 0, entry), 0);
  EXPECT_EQ(ExtractRevokedCertificate(bad.get(), 1, entry), -1);
  // The previous call filled this record; a failed read must not leave that serial behind.
  EXPECT_TRUE(entry.Serial.empty());
  // A position past the end is 1, kept apart from the -1 of a malformed entry.
  EXPECT_EQ(ExtractRevokedCertificate(bad.get(), 1000, entry), 1);
  EXPECT_EQ(ExtractRevokedCertificate(LoadCRL("rsa_v1").get(), 0, entry), 1);
  EXPECT_EQ(ExtractRevokedCertificates(LoadCRL("rsa_v1").get(), entries), 1);

  // ENUMERATED 1 is keyCompromise; the cases reuse this valid extension so that each refusal comes
  // from the one defect named.
  const std::string reason = Extension("2.5.29.21", false, Hex("0A0101"));
  const std::string time = Tlv(0x17, "240601000000Z");
  const struct {
    const char* why;
    std::string entry;
    int read;
  } cases[] = {
      {"well-formed", Entry(Hex("05"), reason), 0},
      {"a malformed extension", Entry(Hex("05"), Seq({Oid("2.5.29.21")}) + reason), -1},
      {"extensions not a SEQUENCE", Seq({Tlv(0x02, Hex("05")), time, Tlv(0x31, reason)}), -1},
      {"four elements", Seq({Tlv(0x02, Hex("05")), time, Tlv(0x30, reason), Hex("0500")}), -1},
      {"an empty serial", Seq({Tlv(0x02, ""), time}), -1},
      {"no time", Seq({Tlv(0x02, Hex("05")), Hex("0500")}), -1},
      {"a GeneralizedTime", Seq({Tlv(0x02, Hex("05")), Tlv(0x18, "20500101000000Z")}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The decoded CRL is a temporary that lives until the end of this statement, long enough for
    // the raw pointer passed in.
    EXPECT_EQ(ExtractRevokedCertificate(Decode(CRLWith(c.entry, "")).get(), 0, entry), c.read);
  }
}

TEST(CRLEntries, SettersKeepOneNonCriticalExtensionPerIdentifier) {
  TX509RevokedCertificate entry;
  entry.SetReasonCode(1);
  entry.SetReasonCode(4);
  ASSERT_EQ(entry.ExtensionCount(), 1);
  EXPECT_EQ(entry.ReasonCode(), 4);
  EXPECT_FALSE(entry.Extensions(0).Critical);
  EXPECT_EQ(entry.Extensions(0).extnIDName, "id-ce-cRLReason");
  EXPECT_EQ(entry.Extensions(0).extnValue->EncodeToString(), Hex("0A0104"));
  // Reason 0 is written out like the others and does not remove the extension.
  entry.SetReasonCode(0);
  EXPECT_EQ(entry.Extensions(0).extnValue->EncodeToString(), Hex("0A0100"));

  // The 999 milliseconds are there to be dropped: the encoded time below ends at second 09.
  TCalendarTime t{2031, 5, 6, 7, 8, 9, 999};
  TDateTime when = 0;
  ASSERT_TRUE(TryEncodeDateTime(t, when));
  entry.SetInvalidityDate(when);
  entry.SetHoldInstruction("1.2.840.10040.2.2");
  // New identifiers are appended, so the reason stays at 0, followed by the invalidity date and
  // the hold instruction.
  ASSERT_EQ(entry.ExtensionCount(), 3);
  EXPECT_EQ(entry.Extensions(1).extnValue->EncodeToString(), Tlv(0x18, "20310506070809Z"));
  EXPECT_EQ(entry.Extensions(2).extnIDName, "id-ce-holdInstructionCode");
  EXPECT_EQ(entry.HoldInstruction(), "1.2.840.10040.2.2");
  for (std::int32_t i = 0; i < entry.ExtensionCount(); ++i)
    EXPECT_FALSE(entry.Extensions(i).Critical);

  // An extension already there is updated in place, keeping its flag.
  TX509Extension critical = entry.Extensions(0);
  // This changes a local copy; the entry sees the flag only after SetExtension.
  critical.Critical = true;
  entry.SetExtension(0, critical);
  // SetExtension copies the value node.
  EXPECT_NE(entry.Extensions(0).extnValue.get(), critical.extnValue.get());
  EXPECT_EQ(entry.Extensions(0).extnValue->EncodeToString(), Hex("0A0100"));
  entry.SetReasonCode(6);
  EXPECT_TRUE(entry.Extensions(0).Critical);
  EXPECT_EQ(entry.ReasonCode(), 6);

  // An empty instruction removes its extension, taking the count from three to two.
  entry.SetHoldInstruction("");
  EXPECT_EQ(entry.ExtensionCount(), 2);
  EXPECT_TRUE(entry.HoldInstruction().empty());
  entry.SetExtensionCount(4);
  EXPECT_EQ(entry.ExtensionCount(), 4);
  entry.ClearExtensions();
  // With the extensions gone the reason is absent again, not 0.
  EXPECT_EQ(entry.ReasonCode(), -1);

  TX509RevokedCertificates list;
  list.Add().Serial = "\x05";
  // Growing the list keeps the entry already in it.
  list.SetCount(3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Serial, "\x05");
  // Valid positions are 0 to 2, so an index equal to the count must assert.
  EXPECT_THROW(list.Items(3), EAssertionFailed);
}

}  // namespace
}  // namespace halvex
