// Drives every cipher class with input-chosen key, vector, feedback size,
// data and split points: decryption with the same splits must restore the
// data, and nothing may read or write outside the buffers. The rest of the
// input is also handed to AESUnwrapKey as a wrapped key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/sym/cipher/aes_wrap.h"
#include "toolkit/sym/cipher/arc4.h"
#include "toolkit/sym/cipher/rijndael_own_modes.h"
#include "toolkit/util/exception.h"

namespace {

const halvex::TCipherClass& (*const kClasses[])() = {
    halvex::TRijndael_ECB::Class,       halvex::TRijndael_CBC::Class,
    halvex::TRijndael_CFB::Class,       halvex::TRijndael_OFB::Class,
    halvex::TRijndael_CTR::Class,       halvex::TRijndael_PCFB::Class,
    halvex::TRijndael_PipedPCFB::Class, halvex::TRijndael_ABC::Class,
    halvex::TAES_Wrap::Class,           halvex::TARC4::Class,
};

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string Take(std::size_t k) {
    k = k < n ? k : n;
    std::string out(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return out;
  }
};

void Crypt(halvex::TCipher& cipher, std::string& data, const std::vector<std::size_t>& splits,
           bool encrypt) {
  std::size_t at = 0;
  for (std::size_t split : splits) {
    const std::size_t n = split < data.size() - at ? split : data.size() - at;
    if (encrypt) {
      cipher.Encrypt(data.data() + at, n);
    } else {
      cipher.Decrypt(data.data() + at, n);
    }
    at += n;
  }
  if (encrypt) {
    cipher.Encrypt(data.data() + at, data.size() - at);
  } else {
    cipher.Decrypt(data.data() + at, data.size() - at);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Reader in{bytes, size};
  const auto& cipher_class = kClasses[in.Byte() % std::size(kClasses)]();
  const std::string key = in.Take(in.Byte() % 40);
  const int vector_blocks = static_cast<std::int8_t>(in.Byte()) % 4;
  const std::string vector = in.Take(in.Byte() % 40);
  const int feedback = in.Byte() % 20;
  std::vector<std::size_t> splits;
  for (int k = in.Byte() % 4; k > 0; --k) splits.push_back(in.Byte());
  const std::string plain = in.Take(in.n);

  std::unique_ptr<halvex::TCipher> a, b;
  try {
    a = cipher_class.Create(key.data(), static_cast<int>(key.size()), vector_blocks);
    b = cipher_class.CreateClone(*a);
  } catch (const halvex::Exception&) {
    return 0;  // a refused key or set-up: a clear error is the expected outcome
  }
  try {
    a->SetVectorString(vector);
    b->SetVectorString(vector);
  } catch (const halvex::Exception&) {
    return 0;  // ARC4 refuses a short state
  }
  if (cipher_class.IsBlockCipher() && feedback != 0) {
    static_cast<halvex::TBlockCipher&>(*a).SetFeedbackSize(feedback);
    static_cast<halvex::TBlockCipher&>(*b).SetFeedbackSize(feedback);
  }
  std::string data = plain;
  if (cipher_class.Mode() == halvex::cmAESWrap) {
    // The wrap chains A through the whole buffer: unwrap starts from the
    // final A and must end at the starting one.
    const std::string start = b->GetVectorString();
    a->Encrypt(data.data(), data.size());
    b->SetVectorString(a->GetVectorString());
    b->Decrypt(data.data(), data.size());
    if (b->GetVectorString() != start) std::abort();
  } else {
    Crypt(*a, data, splits, true);
    Crypt(*b, data, splits, false);
  }
  if (data != plain) std::abort();

  std::string unwrapped;
  try {
    halvex::AESUnwrapKey(key, plain, unwrapped);
  } catch (const halvex::Exception&) {
    // a key-encryption key of a size AES refuses
  }
  return 0;
}
