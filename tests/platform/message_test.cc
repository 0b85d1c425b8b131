// The message codec: every type round-trips, and every malformed or
// truncated payload is refused with EMessageFormat (never a crash).
#include <gtest/gtest.h>

#include "platform/message.h"

namespace vellmark::platform {
namespace {

// Feeds one encoded message through the codec and then damages its bytes to see the decoder refuse
// them. The tests share the request built here, which holds an integer, a boolean, a wide string
// and two binaries, one of them empty. Encoding it gives a valid payload, which tests cut short,
// patch at known offsets or mutate with repeatable pseudo-random bytes. The empty binary must stay
// last, because one malformed case overwrites the final four bytes as its length.
Message Sample() {
  Message m(MessageKind::Request, "VellmarkSrv", "VellmarkSrvc", "SignCertReq");
  m.WriteInteger("Handle", -7);
  m.WriteBoolean("Flag", true);
  m.WriteWidestring("CACertStoreName", std::u16string(u"Ca\u00e9\xD800x", 5));  // lone surrogate
  // The explicit length 3 keeps the leading NUL; built from the literal alone, the string would
  // end there and be empty.
  m.WriteBinary("CertReq", std::string("\0\x01\xff", 3));
  m.WriteBinary("Empty", "");
  return m;
}

TEST(MessageCodec, RoundTripsEveryTypeInOrder) {
  Message back = DecodeMessage(EncodeMessage(Sample()));
  EXPECT_EQ(back.Kind(), MessageKind::Request);
  EXPECT_EQ(back.Library(), "VellmarkSrv");
  EXPECT_EQ(back.Service(), "VellmarkSrvc");
  EXPECT_EQ(back.Operation(), "SignCertReq");
  ASSERT_EQ(back.Params().size(), 5u);
  EXPECT_EQ(back.Params()[0].name, "Handle");
  EXPECT_EQ(back.ReadInteger("Handle"), -7);
  EXPECT_TRUE(back.ReadBoolean("Flag"));
  EXPECT_EQ(back.ReadWidestring("CACertStoreName"), std::u16string(u"Ca\u00e9\xD800x", 5));
  EXPECT_EQ(back.ReadBinary("CertReq"), std::string("\0\x01\xff", 3));
  EXPECT_EQ(back.ReadBinary("Empty"), "");
}

TEST(MessageCodec, ExceptionsCarryClassAndText) {
  Message e = Message::MakeException(Sample(), "EStoreNotFound", "Store not found");
  Message back = DecodeMessage(EncodeMessage(e));
  EXPECT_EQ(back.Kind(), MessageKind::Exception);
  EXPECT_EQ(back.ExceptionClass(), "EStoreNotFound");
  EXPECT_EQ(back.ExceptionText(), "Store not found");
  EXPECT_EQ(back.Operation(), "SignCertReq");
}

TEST(MessageCodec, ParameterAccessChecksNameAndType) {
  Message m = Sample();
  EXPECT_THROW(m.ReadInteger("Missing"), EMessageFormat);
  EXPECT_THROW(m.ReadBinary("Handle"), EMessageFormat);
  EXPECT_THROW(m.ReadBoolean("CertReq"), EMessageFormat);
  EXPECT_EQ(m.TakeBinary("CertReq"), std::string("\0\x01\xff", 3));
}

TEST(MessageCodec, EveryTruncationIsRefused) {
  std::string full = EncodeMessage(Sample());
  // The full length is left out of the range, since that payload is valid.
  for (std::size_t n = 0; n < full.size(); ++n) {
    EXPECT_THROW(DecodeMessage(full.substr(0, n)), EMessageFormat) << n;
  }
}

TEST(MessageCodec, MalformedPayloadsAreRefused) {
  std::string good = EncodeMessage(Sample());
  // Offsets: version 0, kind 1, then names; the first parameter's type byte
  // follows "Handle" in the parameter list.
  std::size_t handle_type = good.find("Handle") + 6;
  // Skips the four letters of "Flag" and its type byte, landing on the boolean's value.
  std::size_t flag_value = good.find("Flag") + 5;
  struct Case {
    const char* what;
    std::string payload;
  } cases[] = {
      {"version", "\x02" + good.substr(1)},
      {"kind 0", good.substr(0, 1) + '\0' + good.substr(2)},
      {"kind 4", good.substr(0, 1) + '\x04' + good.substr(2)},
      {"unknown type", good.substr(0, handle_type) + '\x09' + good.substr(handle_type + 1)},
      {"boolean 2", good.substr(0, flag_value) + '\x02' + good.substr(flag_value + 1)},
      {"trailing byte", good + "x"},
      {"huge binary length", good.substr(0, good.size() - 4) + "\xff\xff\xff\x7f"},
  };
  for (const Case& c : cases) EXPECT_THROW(DecodeMessage(c.payload), EMessageFormat) << c.what;

  // WriteInteger accepts a repeated name, so the refusal is expected from the round trip below.
  Message twice(MessageKind::Request, "L", "S", "O");
  twice.WriteInteger("A", 1);
  twice.WriteInteger("A", 2);
  EXPECT_THROW(DecodeMessage(EncodeMessage(twice)), EMessageFormat);
}

TEST(MessageCodec, SeededRandomBytesNeverCrashTheDecoder) {
  std::string good = EncodeMessage(Sample());
  std::uint32_t x = 12345;
  for (int round = 0; round < 5000; ++round) {
    std::string mutated = good;
    for (int k = 0; k < 3; ++k) {
      // The fixed seed and 32-bit wraparound repeat the same mutations on each run. The first step
      // gives 3554416254, whose top byte, 211, becomes the byte written.
      x = x * 1103515245u + 12345u;
      mutated[(x >> 8) % mutated.size()] = static_cast<char>(x >> 24);
    }
    // A mutated payload may be refused or may still decode; an exception of another type escapes
    // and fails the test.
    try {
      Message m = DecodeMessage(mutated);
      EXPECT_EQ(DecodeMessage(EncodeMessage(m)).Params().size(), m.Params().size());
    } catch (const EMessageFormat&) {
    }
  }
}

}  // namespace
}  // namespace vellmark::platform
