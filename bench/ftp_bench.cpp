// The FTP backend through the vault store against a local pyftpdlib server: many small
// writes (each costs a blob upload and an index upload, every one on a fresh connection),
// and one large file written and read back.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "../tests/store/ftp/FtpTestServer.h"
#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/ftp/FtpStorageBackend.h"

namespace quillvex {
namespace {

constexpr std::size_t kSmallFile = 4 * 1024;
constexpr int kSmallWrites = 100;
constexpr std::size_t kLargeFile = 64 * 1024 * 1024;

/// One server and one mounted store for the whole run.
class FtpVault {
  public:
    static FtpVault& instance() {
        static FtpVault vault;
        return vault;
    }
    ~FtpVault() {
        store.detach();
        server.reset();
        std::filesystem::remove_all(work_);
    }

    VaultStore store;
    /// A second connection to the same vault, for looking at its items directly.
    FtpStorageBackend backend() const {
        return FtpStorageBackend(server->settings(), FtpStorageBackend::kTimeout, work_ / "tmp");
    }

  private:
    FtpVault() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillvex-ftp-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        work_ = pattern;
        std::filesystem::create_directories(work_ / "root");
        std::filesystem::create_directories(work_ / "tmp");
        server = std::make_unique<testing::FtpTestServer>(work_ / "root", work_);
        server->start();
        store.attach(CryptoEngine().randomKey(),
                     std::make_shared<FtpStorageBackend>(
                         server->settings(), FtpStorageBackend::kTimeout, work_ / "tmp"));
    }

    std::filesystem::path work_;
    std::unique_ptr<testing::FtpTestServer> server;
};

void BM_StoreHundredSmallWrites(benchmark::State& state) {
    auto& vault = FtpVault::instance();
    const Bytes content(kSmallFile, 0x5a);
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSmallWrites; ++i) {
            vault.store.writeFile(
                "/small/" + std::to_string(round) + "/" + std::to_string(i) + ".bin", content);
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kSmallWrites);
    state.SetBytesProcessed(state.iterations() * kSmallWrites * kSmallFile);
}
BENCHMARK(BM_StoreHundredSmallWrites)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StoreWriteLargeFile(benchmark::State& state) {
    auto& vault = FtpVault::instance();
    const Bytes content(kLargeFile, 0xa5);
    for (auto _ : state) vault.store.writeFile("/large.bin", content);
    state.SetBytesProcessed(state.iterations() * kLargeFile);
}
BENCHMARK(BM_StoreWriteLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StoreReadLargeFile(benchmark::State& state) {
    auto& vault = FtpVault::instance();
    if (!vault.store.isFile("/large.bin"))
        vault.store.writeFile("/large.bin", Bytes(kLargeFile, 0xa5));
    for (auto _ : state) {
        auto content = vault.store.readFile("/large.bin");
        if (!content || content->size() != kLargeFile)
            state.SkipWithError("read back the wrong size");
        benchmark::DoNotOptimize(content);
    }
    state.SetBytesProcessed(state.iterations() * kLargeFile);
}
BENCHMARK(BM_StoreReadLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One index save after the small writes above (about a hundred entries): the index lock, the
// read-back of the stored index, the upload of the new one and the lock's release.
void BM_IndexSave(benchmark::State& state) {
    auto& vault = FtpVault::instance();
    for (auto _ : state) vault.store.save();
}
BENCHMARK(BM_IndexSave)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The read-back alone, which tells whether another writer stored an index in the meantime.
void BM_IndexReadBack(benchmark::State& state) {
    auto& vault = FtpVault::instance();
    FtpStorageBackend backend = vault.backend();
    for (auto _ : state) {
        const auto stored = backend.readIfPresent("metadata.json.enc");
        if (!stored) state.SkipWithError("no stored index");
        benchmark::DoNotOptimize(stored);
    }
}
BENCHMARK(BM_IndexReadBack)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace quillvex

BENCHMARK_MAIN();
