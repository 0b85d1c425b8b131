// Reading and writing GeneralNames.
#include "toolkit/x509/cert/cert_general_names.h"

#include <string_view>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/cert/internal/cert_name_reader.h"
#include "toolkit/x509/cert/internal/cert_strings.h"

namespace halvex {

using namespace cert_layout;

namespace {

// The value of an entry: the entry itself when primitive (implicit
// tagging), else its only child (an explicit wrapper).
const TASN1Struct* Inner(const TASN1Struct* entry) {
  // A constructed entry with no child or several yields nullptr, which the callers report as
  // malformed.
  return entry->Constructed() ? (Count(entry) == 1 ? Item(entry, 0) : nullptr) : entry;
}

// An IA5String value; a zero octet would cut the name short where C
// strings are used, so it makes the entry malformed.
int ReadIA5(const TASN1Struct* entry, std::string& out) {
  const TASN1Struct* value = Inner(entry);
  // The value's type can be checked only inside an explicit wrapper. When value is the entry
  // itself, the context tag has replaced the IA5String tag. ReadAddress and ReadRegisteredID use
  // the same test.
  if (value == nullptr || (value != entry && !IsPrimitive(value, kTagIA5String))) return -1;
  const std::string_view octets = Contents(value);
  if (octets.find('\0') != std::string_view::npos) return -1;
  out.assign(octets);
  return 0;
}

// A DirectoryString inside an explicit [0] / [1] of EDIPartyName.
bool ReadDirectoryString(const TASN1Struct* wrapper, TX500String& out) {
  // A DirectoryString is a CHOICE, and a CHOICE cannot be tagged implicitly because the tag of the
  // chosen string type would be lost. A wrapper with exactly one child is therefore required.
  if (!wrapper->Constructed() || Count(wrapper) != 1) return false;
  const TASN1Struct* value = Item(wrapper, 0);
  if (value == nullptr || value->Cls() != kClsUniversal || value->Constructed()) return false;
  switch (value->Tag()) {
    case kTagTeletexString:
    case kTagPrintableString:
    case kTagUniversalString:
    case kTagUTF8String:
    case kTagBMPString: break;
    default: return false;
  }
  // The string type is kept beside the text so that AddDirectoryString can write the same type
  // again.
  out.Tag = std::int32_t(value->Tag());
  return cert_strings::Decode(value->Tag(), Contents(value), true, out.Str);
}

// EDIPartyName: [5] holding [0] nameAssigner (optional) and [1] partyName.
int ReadEDIPartyName(const TASN1Struct* entry, TX509EDIPartyName& out) {
  const std::int32_t count = Count(entry);
  if (!entry->Constructed() || count < 1 || count > 2) return -1;
  const TASN1Struct* assigner = count == 2 ? Item(entry, 0) : nullptr;
  // The party name is the last item whether or not an assigner precedes it: item 0 of one, item 1
  // of two. A null first item of two counts as an absent assigner.
  const TASN1Struct* party = Item(entry, count - 1);
  if (assigner != nullptr &&
      (!IsContext(assigner, 0) || !ReadDirectoryString(assigner, out.nameAssigner)))
    return -1;
  if (!IsContext(party, 1) || !ReadDirectoryString(party, out.partyName)) return -1;
  return 0;
}

// The mask code of an 8-octet address-and-mask: 1..4, or -1.
int MaskCode(std::string_view mask) {
  // Only masks made of whole FF octets followed by whole zero octets have a code, which is the
  // number of FF octets. FF FF 00 00 gives 2; FF 00 FF 00 has a gap and gives -1, as does FF F0 00
  // 00.
  if (std::uint8_t(mask[0]) != 0xFF) return -1;
  const auto byte = [&](int i) { return std::uint8_t(mask[i]); };
  for (int i = 1; i < 4; ++i) {
    if (byte(i) != 0x00 && byte(i) != 0xFF) return -1;
  }
  if (byte(1) == 0x00) return byte(2) == 0 && byte(3) == 0 ? 1 : -1;
  if (byte(2) == 0x00) return byte(3) == 0 ? 2 : -1;
  return byte(3) == 0x00 ? 3 : 4;
}

int ReadAddress(const TASN1Struct* entry, TX509GeneralName& out, bool& stored) {
  const TASN1Struct* value = Inner(entry);
  if (value == nullptr || (value != entry && !IsPrimitive(value, kTagOctetString))) return -1;
  const std::string_view octets = Contents(value);
  // Four octets are an address and eight an address with its mask. Other lengths, including the 16
  // and 32 octets of IPv6, are malformed here.
  if (octets.size() != 4 && octets.size() != 8) return -1;
  for (std::size_t i = 0; i < 4; ++i) out.iPAddress[i] = std::uint8_t(octets[i]);
  if (octets.size() == 4) return 0;
  // Set before the mask is judged, so an address with an unknown mask is still kept. It gets mask
  // code 0, while the -1 returned marks the list as malformed.
  stored = true;
  const int mask = MaskCode(octets.substr(4));
  out.iPMask = std::uint8_t(mask < 0 ? 0 : mask);
  return mask < 0 ? -1 : 0;
}

int ReadRegisteredID(const TASN1Struct* entry, std::string& out) {
  const TASN1Struct* value = Inner(entry);
  if (value == nullptr || (value != entry && !IsPrimitive(value, kTagOID))) return -1;
  out = OIDToText(Contents(value));
  // An empty text means that the octets did not decode as an identifier.
  return out.empty() ? -1 : 0;
}

// The Name of a directoryName: the entry itself when it holds the SETs
// (implicit), else the wrapped SEQUENCE.
int ReadDirectoryName(const TASN1Struct* entry, TX501Name& out) {
  if (!entry->Constructed()) return -1;
  // The first child tells the two forms apart: the RDNs of a Name are SETs, while a wrapped Name
  // is a SEQUENCE. An entry with no children is read as a Name without RDNs.
  if (Count(entry) == 0 || IsSet(Item(entry, 0)))
    return cert_names::ReadRDNs(entry, out, true, kSeparatorCRLF);
  return Count(entry) == 1 ? InterpretName(Item(entry, 0), out, true, kSeparatorCRLF) : -1;
}

// One entry as read, and whether a malformed one is still stored: a Name
// that read in part, an address of eight octets with an unknown mask.
struct TEntry {
  // Default-constructed for each entry, so nothing carries over from the entry before.
  TX509GeneralName Name;
  bool Stored = false;
};

// Reads one entry; 2 when it is skipped (otherName, x400Address), so that
// the caller adds the flag 8 and does not store it.
int ReadEntry(const TASN1Struct* entry, TEntry& out) {
  if (entry == nullptr || entry->Cls() != kClsContext) return -1;
  TX509GeneralName& name = out.Name;
  name.Tag = std::uint8_t(entry->Tag());
  // The switch uses the full tag and not the narrowed copy in name.Tag. A tag of 257 would narrow
  // to 1, but here it matches no case and ends in -1.
  switch (entry->Tag()) {
    case 0:
    case 3: return 2;
    case 1: return ReadIA5(entry, name.rfc822Name);
    case 2: return ReadIA5(entry, name.dNSName);
    case 6: return ReadIA5(entry, name.uniformResourceIdentifier);
    // The flag is set before the read, so a constructed directoryName is kept even when its Name
    // is malformed.
    case 4: out.Stored = entry->Constructed(); return ReadDirectoryName(entry, name.directoryName);
    case 5: return ReadEDIPartyName(entry, name.ediPartyName);
    case 7: return ReadAddress(entry, name, out.Stored);
    case 8: return ReadRegisteredID(entry, name.registeredID);
  }
  return -1;
}

void AddString(TASN1Struct& list, std::uint32_t tag, const std::string& octets) {
  list.AddComposeField(kClsContext, false, tag)->SetContents(octets);
}

void AddDirectoryString(TASN1Struct& wrapper, std::uint32_t tag, const TX500String& value) {
  // A string with no recorded type is written as UTF8String. The same type picks both the tag and
  // the encoding, so the two cannot disagree.
  const std::int32_t type = value.Tag != 0 ? value.Tag : std::int32_t(kTagUTF8String);
  TASN1Struct* holder = wrapper.AddComposeField(kClsContext, true, tag);
  holder->AddComposeField(kClsUniversal, false, std::uint32_t(type))
      ->SetContents(cert_strings::Encode(type, value.Str));
}

// The reverse of MaskCode: row n starts with n FF octets, and row 0 stands for no mask and is
// never written.
constexpr std::uint8_t kMasks[5][4] = {{0, 0, 0, 0},
                                       {0xFF, 0, 0, 0},
                                       {0xFF, 0xFF, 0, 0},
                                       {0xFF, 0xFF, 0xFF, 0},
                                       {0xFF, 0xFF, 0xFF, 0xFF}};

// Writes the entry chosen by name.Tag; a tag without a case, such as 0 or 3 for the kinds
// ReadEntry skips, adds nothing to the list.
void AddEntry(TASN1Struct& list, const TX509GeneralName& name) {
  switch (name.Tag) {
    case 1: AddString(list, 1, name.rfc822Name); return;
    case 2: AddString(list, 2, name.dNSName); return;
    case 6: AddString(list, 6, name.uniformResourceIdentifier); return;
    case 4: {
      ASN1Ref encoded;
      EncodeName(name.directoryName, encoded);
      // A Name is a CHOICE, so it keeps its SEQUENCE inside an explicit [4]. ReadDirectoryName
      // reads this back through its wrapped branch.
      list.AddComposeField(kClsContext, true, 4)->AddItemCopy(*encoded);
      return;
    }
    case 5: {
      TASN1Struct* edi = list.AddComposeField(kClsContext, true, 5);
      // An empty assigner is left out altogether, which gives the one-item form that
      // ReadEDIPartyName accepts.
      if (!name.ediPartyName.nameAssigner.Str.empty())
        AddDirectoryString(*edi, 0, name.ediPartyName.nameAssigner);
      AddDirectoryString(*edi, 1, name.ediPartyName.partyName);
      return;
    }
    case 7: {
      std::string octets(name.iPAddress.begin(), name.iPAddress.end());
      // The range test keeps the table index in bounds; other codes write the four address octets
      // alone. The length 4 is passed explicitly because the rows contain zero octets, and a
      // C-string append of FF 00 00 00 would add just one.
      if (name.iPMask >= 1 && name.iPMask <= 4)
        octets.append(reinterpret_cast<const char*>(kMasks[name.iPMask]), 4);
      AddString(list, 7, octets);
      return;
    }
    case 8: AddString(list, 8, TextToOID(name.registeredID)); return;
  }
}

}  // namespace

int InterpretGeneralNames(const TASN1Struct* node, TX509GeneralNames& names) {
  names.clear();
  // A universal node must be a SEQUENCE, but a constructed node of another class is taken as the
  // list itself. That is how implicitly tagged fields such as cRLIssuer can be passed in directly.
  if (node == nullptr || !node->Constructed() ||
      (node->Cls() == kClsUniversal && node->Tag() != kTagSequence))
    return -1;
  // An empty list has its own code so that callers can choose: the distribution point readers turn
  // this 1 into -1.
  if (Count(node) == 0) return 1;
  int result = 0;
  for (std::int32_t i = 0; i < Count(node); ++i) {
    TEntry name;
    const int read = ReadEntry(Item(node, i), name);
    if (read == 2) {
      result |= 8;
      continue;
    }
    // The codes combine bit by bit, and -1 has every bit set, so one malformed entry outweighs all
    // flags. A dNSName, an otherName and a URI give 0 | 8 | 0 = 8 with two names stored; a
    // malformed fourth entry makes it -1.
    result |= read;
    if (read == 0 || name.Stored) names.push_back(std::move(name.Name));
  }
  return result;
}

void EncodeGeneralNames(const TX509GeneralNames& names, ASN1Ref& node) {
  // A node passed in is turned into the SEQUENCE in place and not replaced by a new one; an empty
  // reference gets a fresh node.
  if (node) {
    node->SetCls(kClsUniversal);
    node->SetConstructed(true);
    node->SetTag(kTagSequence);
    node->AllocContents(0);
  } else {
    CreateNode(node, kClsUniversal, true, kTagSequence);
  }
  for (const TX509GeneralName& name : names) AddEntry(*node, name);
  // Lengths are computed last because each added entry changes the size of the list.
  node->CalculateLength();
}

}  // namespace halvex
