#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "toolkit/util/base64.h"

namespace {

std::string RandomBytes(std::size_t n) {
  std::mt19937 random(7);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

void Encode_halvex(benchmark::State& state) {
  const std::string bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(halvex::Base64Encode(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Encode_openssl(benchmark::State& state) {
  const std::string bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Decode_halvex(benchmark::State& state) {
  const std::string text =
      halvex::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(halvex::Base64Decode(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Decode_openssl(benchmark::State& state) {
  const std::string text =
      halvex::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    std::string out(text.size() / 4 * 3, '\0');
    EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(Encode_halvex)->Name("base64-encode/halvex")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(Encode_openssl)->Name("base64-encode/openssl")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(Decode_halvex)->Name("base64-decode/halvex")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(Decode_openssl)->Name("base64-decode/openssl")->Arg(64)->Arg(1024)->Arg(16384);
