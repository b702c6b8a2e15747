// Cost of making and using the master key's shares at the highest level (four factors):
// the four Feistel rounds of PBKDF2 dominate both directions.
#include <benchmark/benchmark.h>

#include "crypto/CryptoEngine.h"

namespace {

using quillvex::CryptoEngine;
using quillvex::SecretString;

void splitLevelFour(benchmark::State& state) {
    const CryptoEngine crypto;
    const auto key = crypto.randomKey();
    for (auto _ : state) benchmark::DoNotOptimize(crypto.splitMasterKey(key, 4));
}
BENCHMARK(splitLevelFour)->Unit(benchmark::kMillisecond);

void combineLevelFourFactors(benchmark::State& state) {
    const CryptoEngine crypto;
    const auto mnemonics = crypto.splitMasterKey(crypto.randomKey(), 4);
    const std::vector<SecretString> factors(mnemonics.begin(), mnemonics.begin() + 4);
    for (auto _ : state) benchmark::DoNotOptimize(crypto.combineShares(factors));
}
BENCHMARK(combineLevelFourFactors)->Unit(benchmark::kMillisecond);

void combineTwoBackups(benchmark::State& state) {
    const CryptoEngine crypto;
    const auto mnemonics = crypto.splitMasterKey(crypto.randomKey(), 4);
    const std::vector<SecretString> backups = {mnemonics[4], mnemonics[6]};
    for (auto _ : state) benchmark::DoNotOptimize(crypto.combineShares(backups));
}
BENCHMARK(combineTwoBackups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
