// Cost of turning a chosen photo or recording into an embedding, off the user-interface
// thread: scaling a phone-sized photo to the model's input, and the digest embeddings used
// when no model is present.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "biometrics/FaceImageTensor.h"
#include "biometrics/FaceMatching.h"
#include "biometrics/VoiceEmbedder.h"

namespace {

using namespace quillvex;

std::vector<std::uint8_t> noise(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::mt19937 random(7);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// A 12-megapixel photo (4000 × 3000), already decoded, scaled to 112 × 112.
void BM_FaceInputFromPixels(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    const auto pixels = noise(std::size_t(width) * height * 3);
    for (auto _ : state) benchmark::DoNotOptimize(faceInputFromPixels(pixels, width, height));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaceInputFromPixels)->Arg(640)->Arg(4000)->Unit(benchmark::kMillisecond);

class FileFixture : public benchmark::Fixture {
  public:
    std::filesystem::path file;

    void SetUp(const benchmark::State& state) override {
        file = std::filesystem::temp_directory_path() /
               ("quillvex-bench-" + std::to_string(state.range(0)));
        const auto bytes = noise(std::size_t(state.range(0)) << 20);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown(const benchmark::State&) override { std::filesystem::remove(file); }
};

// Digest embeddings of a file of N MiB (face fallback and voice signature share the cost).
BENCHMARK_DEFINE_F(FileFixture, VoiceSignature)(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(VoiceEmbedder().embedVoice(file));
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK_REGISTER_F(FileFixture, VoiceSignature)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(FileFixture, FallbackFaceEmbedding)(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fallbackFaceEmbedding(file));
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK_REGISTER_F(FileFixture, FallbackFaceEmbedding)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
