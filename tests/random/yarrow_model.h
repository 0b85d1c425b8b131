// An independent model of the Yarrow generator over OpenSSL's SHA-1 and
// AES, driven by the same fixed machine as FixedYarrowSystem. It follows
// the generator's rules step by step for inputs with no entropy estimate,
// so a test can compare pools, reseed blocks, keys and output byte for
// byte.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED  // SHA_CTX: a pool continues from its digest
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace halvex::test {

inline std::string LE64(std::uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

inline std::string Sha1(const std::string& data) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// A running SHA-1 that, after Finish, continues from the digest as its
// chaining value with a byte count of 0.
class ModelPool {
 public:
  ModelPool() { SHA1_Init(&ctx_); }
  void Update(const std::string& bytes) { SHA1_Update(&ctx_, bytes.data(), bytes.size()); }
  std::string Finish() {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1_Final(d, &ctx_);
    SHA1_Init(&ctx_);
    unsigned int* h[5] = {&ctx_.h0, &ctx_.h1, &ctx_.h2, &ctx_.h3, &ctx_.h4};
    for (int i = 0; i < 5; ++i) {
      *h[i] = static_cast<unsigned int>(d[4 * i]) << 24 |
              static_cast<unsigned int>(d[4 * i + 1]) << 16 |
              static_cast<unsigned int>(d[4 * i + 2]) << 8 | d[4 * i + 3];
    }
    return std::string(reinterpret_cast<char*>(d), sizeof d);
  }

 private:
  SHA_CTX ctx_;
};

inline std::string AesBlock(const std::string& key, const std::string& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char out[32];
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(block.data()), 16);
  EVP_CIPHER_CTX_free(ctx);
  if (n != 16) throw std::runtime_error("AES failed");
  return std::string(reinterpret_cast<char*>(out), 16);
}

// AES-128 in counter mode the way the generator's cipher runs it: the
// counter is incremented (big-endian) before each keystream block, a
// stream continues across calls, and a new key or counter starts a fresh
// block.
class ModelCtr {
 public:
  explicit ModelCtr(std::string key) : key_(std::move(key)), counter_(16, '\0') {}
  std::string Keystream(std::size_t n) {
    std::string out;
    while (out.size() < n) {
      if (pos_ == 0) {
        for (int i = 15; i >= 0; --i) {
          if (++reinterpret_cast<unsigned char&>(counter_[i]) != 0) break;
        }
        stream_ = AesBlock(key_, counter_);
      }
      std::size_t take = std::min<std::size_t>(16 - pos_, n - out.size());
      out += stream_.substr(pos_, take);
      pos_ = (pos_ + take) % 16;
    }
    return out;
  }
  void SetKey(const std::string& key) { key_ = key, pos_ = 0; }
  void SetCounter(const std::string& counter) { counter_ = counter, pos_ = 0; }
  const std::string& Key() const { return key_; }

 private:
  std::string key_, counter_, stream_;
  std::size_t pos_ = 0;
};

class ModelYarrow {
 public:
  ModelYarrow(std::string initial_key, std::uint8_t os_base)
      : ctr_(std::move(initial_key)), os_base_(os_base) {}

  // An input with estimate 0; the 101st fast-pool input reseeds.
  void Accumulate(const std::string& bytes) {
    ModelPool& pool = to_fast_ ? fast_ : slow_;
    pool.Update(bytes);
    pool.Update(LE64(counter_++));
    if (to_fast_ && ++fast_events_ > 100) {
      fast_events_ = 0;
      Reseed(fast_time_);
    }
    to_fast_ = !to_fast_;
  }

  void ForceReseed(const std::string& bytes, std::uint32_t time) {
    slow_.Update(bytes);
    std::string os;
    for (int i = 0; i < 32; ++i) os += static_cast<char>(os_base_ + i);
    slow_.Update(os);
    fast_.Update(slow_.Finish());
    Reseed(time);
    fast_events_ = 0;
  }

  // The rounds of a blocking reseed over block (one tick per clock read).
  std::string Rounds(std::string block, std::uint32_t time) {
    const std::uint64_t start = ticks_++;
    for (int rounds = 1;; ++rounds) {
      for (int i = 0; i < 5; ++i) {
        block.replace(0, 20, Sha1(LE64(counter_++) + block));
        std::uint32_t c = static_cast<unsigned char>(block[40]) |
                          static_cast<unsigned char>(block[41]) << 8 |
                          static_cast<unsigned char>(block[42]) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(block[43])) << 24;
        ++c;
        for (int b = 0; b < 4; ++b) block[40 + b] = static_cast<char>(c >> (8 * b));
      }
      const bool time_up = ticks_++ - start > time;
      if (rounds >= 4 && time_up) return block;
    }
  }

  std::string Generate(std::size_t n) {
    std::string out;
    while (n > 0) {
      if (blocks_ >= threshold_) GateRekey();
      std::size_t room = 16 * std::size_t{threshold_ - blocks_};
      if (room <= n) {
        out += ctr_.Keystream(room);
        n -= room;
        GateRekey();
      } else {
        out += ctr_.Keystream(n);
        blocks_ += static_cast<std::uint32_t>((n + 15) / 16);
        n = 0;
        if (blocks_ >= threshold_) GateRekey();
      }
    }
    return out;
  }

  std::string GenerateFreshCounter(std::size_t n) {
    ctr_.SetCounter(ctr_.Keystream(16));
    return Generate(n);
  }

  void SetThreshold(std::uint32_t t) { threshold_ = t; }
  const std::string& Key() const { return ctr_.Key(); }
  bool WithSeedFile = false;
  std::string SeedFile;  // what the seed file holds after each reseed

 private:
  void Reseed(std::uint32_t time) {
    std::string digest = fast_.Finish();
    std::string block = Rounds(digest + digest + std::string(4, '\0'), time);
    ctr_.SetKey(Sha1(block + ctr_.Key()).substr(0, 16));
    if (WithSeedFile) SeedFile = GenerateFreshCounter(32);
  }

  void GateRekey() {
    ctr_.SetKey(ctr_.Keystream(16));
    blocks_ = 0;
  }

  ModelPool fast_, slow_;
  ModelCtr ctr_;
  std::uint8_t os_base_;
  bool to_fast_ = false;
  std::uint32_t fast_events_ = 0;
  std::uint32_t fast_time_ = 1;
  std::uint32_t threshold_ = 10;
  std::uint32_t blocks_ = 0;
  std::uint64_t counter_ = 1000;
  std::uint64_t ticks_ = 0;
};

}  // namespace halvex::test
