// The published SLIP-0039 test vectors (pass phrase "TREZOR"): every valid set combines to
// its master secret, every invalid set is rejected for the reason its description names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Slip39TestSupport.h"
#include "slip39/Slip39.h"
#include "slip39/Slip39Error.h"

namespace quillvex {
namespace {

using slip39test::secretsOf;
using slip39test::toHex;

const std::string kVectorsPath = QUILLVEX_TEST_DATA_DIR "/slip39/vectors.json";
constexpr std::string_view kVectorPassphrase = "TREZOR";

struct Vector {
    std::string description;  // empty when the vectors file is missing
    std::vector<SecretString> mnemonics;
    std::string secretHex;  // empty for an invalid set
};

// Failure reports name the vector, not its bytes.
void PrintTo(const Vector& vector, std::ostream* out) {
    *out << '"' << vector.description << '"';
}

std::vector<Vector> loadVectors() {
    std::ifstream in(kVectorsPath);
    if (!in) return {Vector{}};
    std::vector<Vector> vectors;
    for (const auto& entry : nlohmann::json::parse(in)) {
        vectors.push_back({entry.at(0).get<std::string>(),
                           secretsOf(entry.at(1).get<std::vector<std::string>>()),
                           entry.at(2).get<std::string>()});
    }
    return vectors;
}

// The reason each kind of invalid set must fail with, keyed by a phrase of its description.
const std::vector<std::pair<std::string, std::string>> kReasons = {
    {"invalid checksum", "Invalid mnemonic checksum."},
    {"invalid padding", "Invalid mnemonic padding."},
    {"Basic sharing 2-of-3", "Wrong number of mnemonics."},
    {"different identifiers", "All mnemonics must begin with the same 2 words"},
    {"different iteration exponents", "All mnemonics must begin with the same 2 words"},
    {"mismatching group thresholds", "must have the same group threshold"},
    {"mismatching group counts", "the same group count"},
    {"greater group threshold than group counts",
     "Group threshold cannot be greater than group count."},
    {"duplicate member indices", "Share indices must be unique."},
    {"mismatching member thresholds",
     "All mnemonics in a group must have the same member threshold."},
    {"invalid digest", "Invalid digest of the shared secret."},
    {"Insufficient number of groups", "Insufficient number of mnemonic groups."},
    {"insufficient number of members", "Wrong number of mnemonics."},
    {"insufficient length", "The length of each mnemonic must be at least 20 words."},
    {"invalid master secret length", "Invalid mnemonic length."},
};

std::string expectedReason(const std::string& description) {
    for (const auto& [phrase, reason] : kReasons) {
        if (description.find(phrase) != std::string::npos) return reason;
    }
    return {};
}

class Slip39VectorsTest : public ::testing::TestWithParam<Vector> {};

TEST_P(Slip39VectorsTest, CombinesOrRejects) {
    const Vector& vector = GetParam();
    // The vectors ship with the tests, so a missing file is a broken checkout, not a skip.
    ASSERT_FALSE(vector.description.empty())
        << "SLIP-0039 test vectors not found at " << kVectorsPath;
    SCOPED_TRACE(vector.description);
    if (!vector.secretHex.empty()) {
        EXPECT_EQ(toHex(Slip39::combine(vector.mnemonics, kVectorPassphrase).span()),
                  vector.secretHex);
        return;
    }
    const std::string reason = expectedReason(vector.description);
    ASSERT_FALSE(reason.empty()) << "no expected reason for this invalid vector";
    try {
        Slip39::combine(vector.mnemonics, kVectorPassphrase);
        ADD_FAILURE() << "an invalid set of mnemonics was combined";
    } catch (const Slip39Error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr(reason));
    }
}

std::string vectorName(const ::testing::TestParamInfo<Vector>& info) {
    if (info.param.description.empty()) return "Missing";
    return "Vector" + std::to_string(info.index + 1) +
           (info.param.secretHex.empty() ? "Invalid" : "Valid");
}

INSTANTIATE_TEST_SUITE_P(Published, Slip39VectorsTest, ::testing::ValuesIn(loadVectors()),
                         vectorName);

}  // namespace
}  // namespace quillvex
