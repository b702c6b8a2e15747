/*
 * Checks the arithmetic behind biometric matching: embeddings derived from file bytes, face
 * distance, voice similarity and the JSON form of an embedding. One parameterised fixture runs the
 * same digest tests for face and voice from a table of expected numbers. The matching tests pair
 * each decision with the exact log line it produces, and concentrate on the threshold, where the
 * rounded log text cannot show which side a value fell on. The JSON tests require bit-exact round
 * trips and the refusal of malformed input.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "BiometricTestSupport.h"
#include "biometrics/DigestEmbedding.h"
#include "biometrics/EmbeddingJson.h"
#include "biometrics/FaceMatching.h"
#include "biometrics/VoiceEmbedder.h"
#include "biometrics/VoiceMatching.h"

namespace quillvex {
namespace {

using testing::LogRecorder;

// One factor's expected result. The arrays hold the first four values, and each normalised value
// is the raw one divided by norm: for the face, -1 / 6.915082 = -0.144611.
struct DigestCase {
    const char* name;
    std::function<Embedding(const std::filesystem::path&)> embed;
    std::size_t length;
    std::array<double, 4> raw;         // before scaling to unit length
    double norm;                       // of the raw values
    std::array<double, 4> normalised;  // published to 6 decimals
};

const DigestCase kDigestCases[] = {
    {"face",
     fallbackFaceEmbedding,
     128,
     {-1, -0.46875, 0.7265625, 0.9765625},
     6.915082,
     {-0.144611, -0.067787, 0.105069, 0.141222}},
    {"voice",
     [](const auto& file) { return VoiceEmbedder().embedVoice(file); },
     256,
     {-1, 0.7265625, -0.15625, 0.7109375},
     10.445356,
     {-0.095736, 0.069558, -0.014959, 0.068063}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DigestCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const DigestCase& c, std::ostream* out) {
    *out << c.name;
}

class DigestEmbeddingTest : public ::testing::TestWithParam<DigestCase> {
  protected:
    TempDir folder;
};

TEST_P(DigestEmbeddingTest, ThreeBytesAbcGiveThePublishedValues) {
    const auto& c = GetParam();
    const auto file = folder.path() / "abc.bin";
    testing::writeBytes(file, "abc");

    const auto values = c.embed(file);
    ASSERT_EQ(values.size(), c.length);
    EXPECT_NEAR(embeddingNorm(values), 1.0, 1e-12);
    for (std::size_t i = 0; i < 4; ++i) {
        // The tolerance is half a unit in the sixth decimal, the most that rounding the published
        // figure can add.
        EXPECT_NEAR(values[i], c.normalised[i], 5e-7) << "value " << i;
        // Scaling back by the raw norm must give the exact raw value.
        EXPECT_NEAR(values[i] * c.norm, c.raw[i], 5e-6) << "value " << i;
    }
    // The same bytes always give the same embedding.
    EXPECT_EQ(c.embed(file), values);
}

TEST_P(DigestEmbeddingTest, UnreadableFileGivesFirstUnitVector) {
    const auto& c = GetParam();
    // The second path is the folder itself, which exists but cannot be read as a file; it must end
    // the same way as a missing one.
    for (const auto& file : {folder.path() / "missing.bin", folder.path()}) {
        const auto values = c.embed(file);
        ASSERT_EQ(values.size(), c.length) << file;
        // The fallback is 1 followed by zeros, which still has unit length like a regular
        // embedding.
        EXPECT_EQ(values[0], 1.0);
        EXPECT_TRUE(std::all_of(values.begin() + 1, values.end(), [](double v) { return v == 0; }));
    }
}

// The case name becomes part of the test name, so it must be unique and free of spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Factors, DigestEmbeddingTest, ::testing::ValuesIn(kDigestCases),
                         [](const auto& info) { return info.param.name; });

TEST(FaceDistanceTest, EuclideanDistanceAndLengthCheck) {
    EXPECT_EQ(faceDistance({0, 0}, {3, 4}), 5.0);
    // Two empty embeddings have equal length, so they pass the length check and lie at distance 0.
    EXPECT_EQ(faceDistance({}, {}), 0.0);
    try {
        faceDistance({1.0}, Embedding(128, 0.0));
        FAIL() << "lengths differ";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Embeddings must have the same length.");
    }
}

TEST(FaceDistanceTest, MatchesOnlyBelowThresholdAndLogsTheDistance) {
    struct Case {
        Embedding a, b;
        bool matches;
        const char* line;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A match needs a distance strictly below 0.6. The first two cases log the same text, since
    // 0.59999 rounds to 0.6000, yet differ in outcome: the decision uses the unrounded value. A
    // NaN distance compares false and so does not match.
    const Case cases[] = {
        {{0.0}, {0.6}, false, "Face distance: 0.6000 (threshold: 0.6)"},
        {{0.0}, {0.59999}, true, "Face distance: 0.6000 (threshold: 0.6)"},
        {{1.0, 2.0}, {1.0, 2.0}, true, "Face distance: 0.0000 (threshold: 0.6)"},
        {{nan}, {0.0}, false, "Face distance: nan (threshold: 0.6)"},
    };
    // Squaring and taking the root could land on a neighbouring double, and the first case would
    // then no longer test the threshold itself.
    ASSERT_EQ(faceDistance({0.0}, {0.6}), 0.6) << "the boundary case must be exactly 0.6";
    for (const auto& c : cases) {
        LogRecorder log;
        EXPECT_EQ(faceMatches(c.a, c.b, log.sink()), c.matches) << c.line;
        EXPECT_EQ(*log.lines, std::vector<std::string>{c.line});
    }
}

TEST(VoiceSimilarityTest, CosineSimilarityAndLengthCheck) {
    // The dot product is 4 and the lengths are 1 and 5, so the result is 4 / 5.
    EXPECT_EQ(voiceSimilarity({1, 0}, {4, 3}), 0.8);
    // The dot product is -10 and the lengths are √5 and √20, whose product is 10. The roots are
    // irrational, hence the comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(voiceSimilarity({1, 2}, {-2, -4}), -1.0);
    // A zero vector has no direction and would mean dividing by zero; the similarity is defined as
    // 0, whichever side it is on.
    EXPECT_EQ(voiceSimilarity({0, 0}, {1, 1}), 0.0);
    EXPECT_EQ(voiceSimilarity({1, 1}, {0, 0}), 0.0);
    try {
        voiceSimilarity(Embedding(256, 0.5), Embedding(128, 0.5));
        FAIL() << "lengths differ";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Embeddings must have the same length.");
    }
}

TEST(VoiceSimilarityTest, MatchesFromThresholdAndLogsTheSimilarity) {
    struct Case {
        Embedding a, b;
        bool matches;
        const char* line;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike the face distance, the threshold itself counts as a match. With 3.0001 the similarity
    // is about 0.79999: logged as 0.8000, but refused.
    const Case cases[] = {
        {{1, 0}, {4, 3}, true, "Voice cosine similarity: 0.8000 (threshold: 0.8)"},
        {{1, 0}, {4, 3.0001}, false, "Voice cosine similarity: 0.8000 (threshold: 0.8)"},
        {{0, 0}, {4, 3}, false, "Voice cosine similarity: 0.0000 (threshold: 0.8)"},
        {{nan, 1}, {1, 1}, false, "Voice cosine similarity: nan (threshold: 0.8)"},
    };
    for (const auto& c : cases) {
        LogRecorder log;
        EXPECT_EQ(voiceMatches(c.a, c.b, log.sink()), c.matches) << c.line;
        EXPECT_EQ(*log.lines, std::vector<std::string>{c.line});
    }
}

TEST(EmbeddingJsonTest, EveryValueReadsBackAsTheSameDouble) {
    // Picked to expose lossy formatting: a signed zero, the smallest subnormal, the largest
    // double, and the double right after 1, which needs 17 significant digits.
    const Embedding values = {1.0,
                              -0.0,
                              0.1,
                              1.0 / 3.0,
                              -0.144611234567891,
                              5e-324,
                              std::numeric_limits<double>::max(),
                              std::nextafter(1.0, 2.0)};
    const auto back = embeddingFromJson(embeddingToJson(values));
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Compares bit patterns, because == would accept 0.0 in place of -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(values[i]))
            << "value " << i;
    }
}

TEST(EmbeddingJsonTest, WindowsHelloEnrollmentIsTheArrayOfOneNumber) {
    // A whole number is written with its ".0", but a plain integer is accepted when reading.
    EXPECT_EQ(embeddingToJson({1.0}), "[1.0]");
    EXPECT_EQ(embeddingFromJson("[1]"), Embedding{1.0});
}

TEST(EmbeddingJsonTest, RejectsTextThatIsNotAnArrayOfNumbers) {
    // Valid JSON is not enough: a bare number, an object, or an array with a single non-number is
    // refused as a whole.
    for (const char* text : {"", "not json", "{}", "1.0", "[1.0, \"2\"]", "[null]", "[[1.0]]"}) {
        EXPECT_THROW(embeddingFromJson(text), std::runtime_error) << text;
    }
}

TEST(EmbeddingJsonTest, RefusesValuesJsonCannotHold) {
    // JSON has no notation for NaN or infinity, and a null in their place would be refused on
    // reading, as shown above. The error therefore has to come when writing.
    EXPECT_THROW(embeddingToJson({std::numeric_limits<double>::quiet_NaN()}),
                 std::invalid_argument);
    EXPECT_THROW(embeddingToJson({1.0, std::numeric_limits<double>::infinity()}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace quillvex
