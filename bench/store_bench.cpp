// Costs of the encrypted vault store on a local folder.
//
// The vault folder is created under $QUILLVEX_BENCH_DIR (default: the system's temporary
// folder), so the same figures can be taken on a real disk and on a RAM file system, which
// separates the store's own work from the disk's flush latency.
//
// Wall times on a shared machine follow its load; the CPU column is the store's own cost.
// Large buffers come from fresh pages on every read unless the allocator keeps its heap
// (MALLOC_MMAP_THRESHOLD_=1073741824 MALLOC_TRIM_THRESHOLD_=4294967295); on a virtual machine
// whose first touch of a page is slow, that choice decides the large-file figure.
//
// Peak memory of the large-file round trip:
//   /usr/bin/time -v store_bench --benchmark_filter=LargeFileRoundTrip
// and read "Maximum resident set size".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/index/Uuid.h"
#include "store/index/VaultIndexCodec.h"
#include "vault/ProfileSeenIndex.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A fresh vault folder, deleted at the end.
class BenchVault {
  public:
    BenchVault() {
        const char* base = std::getenv("QUILLVEX_BENCH_DIR");
        path_ = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("quillvex-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(path_);
    }
    ~BenchVault() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

/// An index of `count` files spread over 100 folders, as a long-used vault has.
VaultIndex indexWith(std::size_t count, const CryptoEngine& crypto) {
    VaultIndex index;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string folder = "/Documents/folder " + std::to_string(i % 100);
        index.addDirectory(folder);
        index.putFile(folder + "/file number " + std::to_string(i) + ".txt",
                      {Uuid::random(crypto), 4096, "2024-05-01T12:30:00.123456Z"});
    }
    return index;
}

Bytes content(std::size_t size) {
    Bytes bytes(size);
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// 10,000 files of 4 KiB written one after another into an empty vault. Reported: the mean
// cost of one write around 100 entries (writes 91 to 110) and around 10,000 (the last 20).
void SequentialWrites(benchmark::State& state) {
    constexpr int kFiles = 10000;
    const Bytes file = content(4096);
    for (auto _ : state) {
        BenchVault dir;
        CryptoEngine crypto;
        VaultStore store;
        store.attach(crypto.randomKey(), std::make_shared<LocalStorageBackend>(dir.path()));
        double near100 = 0, near10000 = 0;
        for (int i = 1; i <= kFiles; ++i) {
            const auto start = Clock::now();
            store.writeFile("/Documents/folder " + std::to_string(i % 100) + "/file " +
                                std::to_string(i) + ".bin",
                            file);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (i > 90 && i <= 110) near100 += seconds / 20;
            if (i > kFiles - 20) near10000 += seconds / 20;
        }
        state.counters["write_ms_at_100"] = near100 * 1e3;
        state.counters["write_ms_at_10000"] = near10000 * 1e3;
    }
}
BENCHMARK(SequentialWrites)->Iterations(1)->Unit(benchmark::kSecond);

// 300 files of 4 KiB written one after another into a vault that already holds N files (0,
// 20,000, 100,000), each acknowledged only when durable. A write appends a journal record, so
// its cost should not grow with the vault: goals 1.5x of the empty vault at 20,000 and 2x at
// 100,000. Reported: milliseconds per write.
void SequentialWritesIntoAVaultOf(benchmark::State& state) {
    const Bytes file = content(4096);
    for (auto _ : state) {
        state.PauseTiming();
        BenchVault dir;
        CryptoEngine crypto;
        const SecureBytes key = crypto.randomKey();
        if (state.range(0) > 0) {
            LocalStorageBackend(dir.path())
                .write("metadata.json.enc",
                       crypto.seal(VaultIndexCodec::encode(indexWith(state.range(0), crypto)), key));
        }
        VaultStore store;
        store.attach(key, std::make_shared<LocalStorageBackend>(dir.path()));
        state.ResumeTiming();
        const auto start = Clock::now();
        for (int i = 0; i < 300; ++i) {
            store.writeFile("/new/file " + std::to_string(i) + ".bin", file);
        }
        state.counters["write_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 300;
        state.PauseTiming();
        store.detach();
        state.ResumeTiming();
    }
}
BENCHMARK(SequentialWritesIntoAVaultOf)
    ->Arg(0)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One index save at a given size: encode, seal, write, flush, rename, flush the folder.
void IndexSave(benchmark::State& state) {
    BenchVault dir;
    CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    LocalStorageBackend(dir.path())
        .write("metadata.json.enc",
               crypto.seal(VaultIndexCodec::encode(indexWith(state.range(0), crypto)), key));
    VaultStore store;
    store.attach(key, std::make_shared<LocalStorageBackend>(dir.path()));
    for (auto _ : state) store.save();
}
BENCHMARK(IndexSave)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// A vault of `count` files (the index only) and a store attached to it; with `profile`, the
/// store remembers each index it stores in a profile's preferences file, as the application's
/// does.
struct AttachedVault {
    AttachedVault(std::size_t count, bool profile) {
        LocalStorageBackend(dir.path())
            .write("metadata.json.enc",
                   crypto.seal(VaultIndexCodec::encode(indexWith(count, crypto)), key));
        if (profile) {
            auto preferences = PreferencesStore::open(dir.path() / "profile");
            preferences->setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
            store.setSeenIndexMemory(std::make_shared<ProfileSeenIndex>(preferences));
        }
        store.attach(key, std::make_shared<LocalStorageBackend>(dir.path()));
    }
    BenchVault dir;
    CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    VaultStore store;
};

// IndexSave with the preferences write that remembers the stored index (vault_index_seen), at
// every store of the whole index: its share is the difference from IndexSave.
void IndexSaveRememberedInProfile(benchmark::State& state) {
    AttachedVault vault(state.range(0), true);
    for (auto _ : state) vault.store.save();
}
BENCHMARK(IndexSaveRememberedInProfile)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// A delete and an overwrite of files of 4 KiB in a vault of N files, each acknowledged when
// durable: the store that carries each one looks through the index for another entry naming
// the sealed file it left unreferenced before it deletes it. Reported: milliseconds per delete
// and per overwrite.
void DeletesAndOverwritesInAVaultOf(benchmark::State& state) {
    constexpr int kEach = 100;
    const Bytes file = content(4096);
    for (auto _ : state) {
        state.PauseTiming();
        AttachedVault vault(state.range(0), false);
        for (int i = 0; i < 2 * kEach; ++i) {
            vault.store.writeFile("/new/file " + std::to_string(i) + ".bin", file);
        }
        state.ResumeTiming();
        auto start = Clock::now();
        for (int i = 0; i < kEach; ++i)
            vault.store.remove("/new/file " + std::to_string(i) + ".bin");
        state.counters["delete_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kEach;
        start = Clock::now();
        for (int i = kEach; i < 2 * kEach; ++i) {
            vault.store.writeFile("/new/file " + std::to_string(i) + ".bin", file);
        }
        state.counters["overwrite_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kEach;
        state.PauseTiming();
        vault.store.detach();
        state.ResumeTiming();
    }
}
BENCHMARK(DeletesAndOverwritesInAVaultOf)
    ->Arg(100)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The read-back of the stored index that comes first in every index save above: it finds out
// whether another writer stored an index since, by comparing the stored bytes with the ones
// this store wrote. Its share of IndexSave at the same size is the price of that check.
void IndexReadBack(benchmark::State& state) {
    BenchVault dir;
    CryptoEngine crypto;
    LocalStorageBackend backend(dir.path());
    const Bytes sealed =
        crypto.seal(VaultIndexCodec::encode(indexWith(state.range(0), crypto)), crypto.randomKey());
    backend.write("metadata.json.enc", sealed);
    for (auto _ : state) {
        const auto stored = backend.readIfPresent("metadata.json.enc");
        if (!stored || *stored != sealed) state.SkipWithError("read back other bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}
BENCHMARK(IndexReadBack)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void IndexEncode(benchmark::State& state) {
    CryptoEngine crypto;
    const VaultIndex index = indexWith(state.range(0), crypto);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = VaultIndexCodec::encode(index);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(IndexEncode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void IndexDecode(benchmark::State& state) {
    CryptoEngine crypto;
    const std::string text = VaultIndexCodec::encode(indexWith(state.range(0), crypto));
    for (auto _ : state) benchmark::DoNotOptimize(VaultIndexCodec::decode(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(IndexDecode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What an unlock spends on the index beyond the key derivation: attaching a store to a vault
// whose sealed index holds `files` entries (read, open, decode, the journal check), without
// blobs, so that a profile of it shows only the index. The lock is not timed.
void Attach(benchmark::State& state) {
    BenchVault dir;
    CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    const auto backend = std::make_shared<LocalStorageBackend>(dir.path());
    backend->prepare();
    VaultIndex index = indexWith(static_cast<std::size_t>(state.range(0)), crypto);
    backend->write("metadata.json.enc", crypto.seal(VaultIndexCodec::encode(index), key));
    for (auto _ : state) {
        VaultStore store;
        store.attach(key, backend);
        state.PauseTiming();
        store.detach();
        state.ResumeTiming();
    }
}
BENCHMARK(Attach)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lookups in an index of 100,000 files stay constant-time.
void IndexLookup(benchmark::State& state) {
    CryptoEngine crypto;
    const VaultIndex index = indexWith(state.range(0), crypto);
    const std::string path = "/Documents/folder 7/file number 507.txt";
    for (auto _ : state) benchmark::DoNotOptimize(index.findFile(path));
}
BENCHMARK(IndexLookup)->Arg(100)->Arg(100000);

// A 64 MiB file written once, then read (and decrypted) from the page cache.
void LargeFileRoundTrip(benchmark::State& state) {
    constexpr std::size_t kSize = std::size_t{64} << 20;
    BenchVault dir;
    CryptoEngine crypto;
    VaultStore store;
    store.attach(crypto.randomKey(), std::make_shared<LocalStorageBackend>(dir.path()));
    {
        const Bytes file = content(kSize);
        store.writeFile("/big.bin", file);
    }
    for (auto _ : state) {
        auto plain = store.readFile("/big.bin");
        benchmark::DoNotOptimize(plain->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(LargeFileRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace quillvex

BENCHMARK_MAIN();
