// Costs of the cryptographic primitives: the Argon2id derivation paid at every password check,
// and sealing and opening items of the sizes a vault holds (an index, a document, a video).
//
// The derivation can be compared with Debian's argon2 tool at the same parameters, as whole
// processes (same password, salt and output length):
//   printf 'correct horse' | argon2 quillvexsalt0001 -id -t 3 -k 32768 -p 2 -l 32 -r
//   crypto_bench --benchmark_filter=DeriveKey/process
// "DeriveKey/process" runs one derivation only, so its process time is one derivation plus
// start-up, like the tool's.
//
// `openssl speed -evp aes-256-gcm` gives this machine's AES-256-GCM ceiling for the sealing
// figures.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include "crypto/ChunkedBlobCipher.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SealedBlob.h"

namespace quillvex {
namespace {

constexpr std::string_view kPassword = "correct horse";
constexpr std::string_view kSalt = "quillvexsalt0001";  // 16 bytes, as the tool is given

std::span<const std::uint8_t> saltBytes() {
    return {reinterpret_cast<const std::uint8_t*>(kSalt.data()), kSalt.size()};
}

void DeriveKey(benchmark::State& state) {
    const CryptoEngine crypto;
    for (auto _ : state) benchmark::DoNotOptimize(crypto.deriveKey(kPassword, saltBytes()).data());
}
BENCHMARK(DeriveKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeriveKey)->Name("DeriveKey/process")->Iterations(1)->Unit(benchmark::kMillisecond);

Bytes plaintextOf(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

constexpr std::int64_t k4KiB = 4 << 10;
constexpr std::int64_t k1MiB = 1 << 20;
constexpr std::int64_t k64MiB = 64 << 20;

// A fresh box per call, as a blob write makes.
void Seal(benchmark::State& state) {
    const CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    const Bytes plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crypto.seal(plain, key).data());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Seal)->Arg(k4KiB)->Arg(k1MiB)->Arg(k64MiB)->UseRealTime();

// Sealing into a kept buffer, as the index store does after every change.
void SealInto(benchmark::State& state) {
    const CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    const Bytes plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    Bytes box;
    for (auto _ : state) {
        crypto.sealInto(plain, key, box);
        benchmark::DoNotOptimize(box.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SealInto)->Arg(k4KiB)->Arg(k1MiB)->Arg(k64MiB)->UseRealTime();

void Open(benchmark::State& state) {
    const CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    const Bytes box = crypto.seal(plaintextOf(static_cast<std::size_t>(state.range(0))), key);
    for (auto _ : state) benchmark::DoNotOptimize(crypto.open(box, key).data());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Open)->Arg(k4KiB)->Arg(k1MiB)->Arg(k64MiB)->UseRealTime();

// Seal then open: the round trip of one file through the store, without the disk.
void SealOpen(benchmark::State& state) {
    const CryptoEngine crypto;
    const SecureBytes key = crypto.randomKey();
    const Bytes plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const Bytes box = crypto.seal(plain, key);
        benchmark::DoNotOptimize(crypto.open(box, key).data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SealOpen)->Arg(k4KiB)->Arg(k1MiB)->Arg(k64MiB)->UseRealTime();

// The chunked format at chunk sizes of 2^shift bytes: sealing 64 MiB in 1 MiB pieces into a
// kept buffer, as an upload is sealed, and opening a 1 MiB range at a random offset of it, as a
// seek does (the chunks it touches, from memory: the disk and the server are left out).
constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kFile = std::size_t{64} << 20;

void sealChunked(const SecureBytes& key, const Bytes& plain, unsigned shift, Bytes& out) {
    ChunkedBlobSealer sealer(ChunkedBlobCipher::create(key, shift));
    out.clear();
    for (std::size_t at = 0; at < plain.size(); at += kPiece) {
        sealer.append(std::span(plain).subspan(at, std::min(kPiece, plain.size() - at)), out);
    }
    sealer.finish(out);
}

void ChunkedSeal(benchmark::State& state) {
    const SecureBytes key = CryptoEngine().randomKey();
    const Bytes plain = plaintextOf(kFile);
    Bytes out;
    for (auto _ : state) {
        sealChunked(key, plain, static_cast<unsigned>(state.range(0)), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFile));
}
BENCHMARK(ChunkedSeal)->Arg(14)->Arg(16)->Arg(18)->UseRealTime();

void ChunkedRange(benchmark::State& state) {
    const SecureBytes key = CryptoEngine().randomKey();
    const auto shift = static_cast<unsigned>(state.range(0));
    Bytes blob;
    sealChunked(key, plaintextOf(kFile), shift, blob);
    auto cipher = *ChunkedBlobCipher::fromHeader(key, blob);
    const auto layout = *ChunkedBlobLayout::of(blob.size(), cipher.chunkSize());
    Bytes chunk(cipher.chunkSize() + ChunkedBlobCipher::kTagLength);
    std::uint64_t seed = 41;
    for (auto _ : state) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const std::uint64_t offset = (seed >> 11) % (kFile - kPiece);
        for (auto index = layout.chunkOf(offset); index <= layout.chunkOf(offset + kPiece - 1);
             ++index) {
            const auto sealed =
                std::span(blob).subspan(static_cast<std::size_t>(layout.sealedOffset(index)),
                                        layout.plainLength(index) + ChunkedBlobCipher::kTagLength);
            if (!cipher.open(index, layout.isLast(index), sealed, chunk.data()))
                state.SkipWithError("a chunk did not open");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPiece));
}
BENCHMARK(ChunkedRange)->Arg(14)->Arg(16)->Arg(18)->UseRealTime();

}  // namespace
}  // namespace quillvex

BENCHMARK_MAIN();
