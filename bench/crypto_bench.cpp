// Throughput of the cipher primitives: DES blocks beside OpenSSL's DES on the same run (with the
// ratio), the hexadecimal text operation, and UserPasswordDigest.

#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/Des.h"
#include "crypto/md5.h"
#include "login/SysLoginCredentials.h"

namespace {

using triage::DesBlock;

// Each benchmark prepares its input before the timed loop and passes results to DoNotOptimize or
// clobbers memory, so the compiler cannot drop the work. DesCryptBlock takes no key:
// DesMakeSubkeys must run first, and its subkeys serve the calls that follow. The OpenSSL side
// keeps its own schedule in OpenSslDes. One pass covers kBlocks blocks of 8 bytes, 32 KiB in all.
constexpr std::size_t kBlocks = 4096;

// The fixed seed gives every caller the same blocks, so both ciphers start from equal data in each
// run.
std::vector<DesBlock> RandomBlocks() {
  std::mt19937_64 random(1);
  std::vector<DesBlock> blocks(kBlocks);
  for (DesBlock& block : blocks) {
    std::uint64_t bits = random();
    for (auto& byte : block) byte = static_cast<std::uint8_t>(bits >>= 8);
  }
  return blocks;
}

const DesBlock kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// Encrypts every block of `blocks` in place with ours; returns a checksum so nothing is dropped.
std::uint8_t OursOverBlocks(std::vector<DesBlock>& blocks) {
  std::uint8_t sum = 0;
  for (DesBlock& block : blocks) {
    // The result replaces its input, so the next pass encrypts this pass's output instead of
    // repeating the same data.
    block = triage::DesCryptBlock(triage::DesMode::Encrypt, block);
    sum ^= block[0];
  }
  return sum;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Expands the key once on construction, so OverBlocks times block encryption alone, as
// OursOverBlocks does.
struct OpenSslDes {
  DES_key_schedule schedule;
  OpenSslDes() {
    DES_cblock key;
    std::copy(kKey.begin(), kKey.end(), key);
    // The unchecked form skips the tests for key parity and weak keys and always fills the
    // schedule.
    DES_set_key_unchecked(&key, &schedule);
  }
  std::uint8_t OverBlocks(std::vector<DesBlock>& blocks) {
    std::uint8_t sum = 0;
    for (DesBlock& block : blocks) {
      DesBlock out;
      // One call per 8-byte block, the same granularity as DesCryptBlock.
      DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(block.data()),
                      reinterpret_cast<DES_cblock*>(out.data()), &schedule, DES_ENCRYPT);
      block = out;
      sum ^= block[0];
    }
    return sum;
  }
};
#pragma GCC diagnostic pop

// Holds only for benchmarks whose iteration handles all kBlocks blocks once; the 8 is the DES
// block size in bytes.
void SetBlockRate(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks * 8));
}

void BM_DesCryptBlock(benchmark::State& state) {
  auto blocks = RandomBlocks();
  // Done before the loop, so key setup stays out of the block rate.
  triage::DesMakeSubkeys(kKey);
  for (auto _ : state) benchmark::DoNotOptimize(OursOverBlocks(blocks));
  SetBlockRate(state);
}
BENCHMARK(BM_DesCryptBlock);

void BM_OpenSslDesEcb(benchmark::State& state) {
  auto blocks = RandomBlocks();
  OpenSslDes des;
  for (auto _ : state) benchmark::DoNotOptimize(des.OverBlocks(blocks));
  SetBlockRate(state);
}
BENCHMARK(BM_OpenSslDesEcb);

// Both ciphers alternately within one run, so that the ratio compares like with like.
void BM_DesRatioToOpenSsl(benchmark::State& state) {
  auto ours_blocks = RandomBlocks(), openssl_blocks = RandomBlocks();
  OpenSslDes des;
  triage::DesMakeSubkeys(kKey);
  std::chrono::duration<double, std::nano> ours{0}, theirs{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OursOverBlocks(ours_blocks));
    // This one reading ends our span and starts OpenSSL's, so the two spans neither overlap nor
    // leave a gap.
    auto middle = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(des.OverBlocks(openssl_blocks));
    auto end = std::chrono::steady_clock::now();
    ours += middle - start;
    theirs += end - middle;
  }
  const double blocks = static_cast<double>(state.iterations()) * kBlocks;
  state.counters["ours_ns_per_block"] = ours.count() / blocks;
  state.counters["openssl_ns_per_block"] = theirs.count() / blocks;
  // A ratio above 1 means ours took longer: 300 ns against 200 ns gives 1.5.
  state.counters["ours_to_openssl"] = ours.count() / theirs.count();
}
BENCHMARK(BM_DesRatioToOpenSsl);

void BM_DesMakeSubkeys(benchmark::State& state) {
  DesBlock key = kKey;
  for (auto _ : state) {
    triage::DesMakeSubkeys(key);
    // Changes the key each time, so no iteration repeats the previous call's input; the byte wraps
    // from 255 to 0.
    ++key[7];
    // Makes the compiler treat memory as read here, so the stored subkeys count as used.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DesMakeSubkeys);

void BM_DesEncryptHexString(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(triage::DesEncryptHexString(text, "CredKey"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DesEncryptHexString)->Arg(8)->Arg(24)->Arg(1024);

void BM_Md5OfText(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(triage::Md5OfText(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// With MD5's padding of at least 9 bytes, 72 bytes fill two 64-byte blocks and 4096 bytes fill 65.
BENCHMARK(BM_Md5OfText)->Arg(72)->Arg(4096);

void BM_UserPasswordDigest(benchmark::State& state) {
  triage::DeploySettings settings;
  settings.CredentialKey = "Bench-Key-1234";
  std::int32_t number = 0;
  const std::string password(static_cast<std::size_t>(state.range(0)), 'p');
  // The number differs on each call while password and settings stay fixed, so no two calls in a
  // run share all inputs.
  for (auto _ : state)
    benchmark::DoNotOptimize(triage::UserPasswordDigest(number++, password, settings));
  // Only items are reported, so the rate reads as digests per second for each password length.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_UserPasswordDigest)->Arg(6)->Arg(24);

}  // namespace

BENCHMARK_MAIN();
