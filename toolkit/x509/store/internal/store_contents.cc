/*
 * Builds the encoded store image by concatenating ready-made encodings inside nested SEQUENCEs,
 * starting from defaults that stand for an empty store.
 */
#include "toolkit/x509/store/internal/store_contents.h"

#include <limits>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/exception.h"

namespace halvex::store_detail {

namespace {

std::string Sequence(std::string_view contents) {
  // EncodeLength is given an int32, so a larger size must be stopped before the cast.
  if (contents.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
    throw Exception("The store image is too large");
  std::string element = EncodeIdentifier(kClsUniversal, true, kTagSequence);
  element += EncodeLength(std::int32_t(contents.size()));
  element += contents;
  return element;
}

}  // namespace

// The lengths are explicit because the literals hold zero octets, at which a plain C string would
// end.
TStoreContents::TStoreContents()
    : SignerSlot("\xA0\x02\x30\x00", 4),
      SignatureAlgorithm("\x30\x00", 2),
      Signature("\x03\x01\x00", 3) {}

std::string TStoreContents::Image() const {
  std::string certificates, crls;
  for (std::int32_t i = 0; i < Certificates.Count(); ++i)
    certificates += Certificates.At(i).Encoding;
  for (std::int32_t i = 0; i < CRLs.Count(); ++i) crls += CRLs.At(i).Encoding();
  // The order is that of the certList elements; an absent optional list is an empty string and
  // adds nothing.
  const std::string list = Sequence(SignerSlot + Sequence(certificates) + Sequence(crls) +
                                    RequiredPolicies + AcceptedPolicies + SMIMECapabilities);
  return Sequence(list + SignatureAlgorithm + Signature);
}

}  // namespace halvex::store_detail
