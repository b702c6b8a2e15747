/*
 * Turns a file into a repeatable vector: its bytes are hashed with SHA-256, pairs of digest bytes
 * are mixed and mapped to about −1 to 1, and the result is divided by its norm. No state survives
 * a call, so the same bytes, length and steps give the same vector. Hashing throws on failure,
 * while the vector helpers also accept a zero length.
 */
#include "biometrics/DigestEmbedding.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvex {
namespace {

Embedding rawDigestEmbedding(const std::array<std::uint8_t, 32>& digest, std::size_t length,
                             std::size_t firstStep, std::size_t secondStep) {
    Embedding values(length);
    for (std::size_t i = 0; i < length; ++i) {
        // With steps 7 and 13, i = 5 picks bytes 35 mod 32 = 3 and 65 mod 32 = 1. The indices wrap
        // at 32, so the values repeat every 32 positions.
        const unsigned mixed = digest[(firstStep * i) % 32] ^ digest[(secondStep * i) % 32];
        // A mix of 0 gives −1, 128 gives 0 and 255 gives 0.9921875.
        values[i] = static_cast<double>(mixed) / 128.0 - 1.0;
    }
    return values;
}

}  // namespace

std::array<std::uint8_t, 32> sha256OfFile(const std::filesystem::path& file) {
    // stdio rather than iostreams: a read error (a folder, a failing disk) must not pass for
    // the end of an empty file, which would hash like one.
#ifdef _WIN32
    std::FILE* raw = ::_wfopen(file.c_str(), L"rb");
#else
    std::FILE* raw = std::fopen(file.c_str(), "rb");
#endif
    if (!raw) throw std::runtime_error("Cannot open file " + file.string());
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> in(raw, &std::fclose);

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
    std::array<unsigned char, 64 * 1024> buffer{};
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (count > 0 && EVP_DigestUpdate(context.get(), buffer.data(), count) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
        // A short count means the end or an error, which ferror tells apart after the loop. A file
        // of exactly 64 KiB takes a second read that returns 0.
        if (count < buffer.size()) break;
    }
    if (std::ferror(in.get())) throw std::runtime_error("Cannot read file " + file.string());

    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

Embedding digestEmbedding(const std::array<std::uint8_t, 32>& digest, std::size_t length,
                          std::size_t firstStep, std::size_t secondStep) {
    auto values = rawDigestEmbedding(digest, length, firstStep, secondStep);
    const double norm = embeddingNorm(values);
    // If every mix were 128 the vector would be all zeros; it is left so, since dividing would
    // give NaN.
    if (norm > 0) {
        for (auto& value : values) value /= norm;
    }
    return values;
}

Embedding unitEmbedding(std::size_t length) {
    Embedding values(length, 0.0);
    if (length > 0) values[0] = 1.0;
    return values;
}

double embeddingNorm(const Embedding& values) {
    double sum = 0;
    for (double value : values) sum += value * value;
    return std::sqrt(sum);
}

}  // namespace quillvex
