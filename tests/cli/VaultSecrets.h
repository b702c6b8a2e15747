#pragma once

// The secrets of a created vault that must not be found in the command line's memory, and the
// search for them in a dump of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/CryptoEngine.h"

namespace quillvex::test {

/// The password share and the fingerprint share of the level-2 vault in `vault`, opened as
/// unlock opens them.
inline std::vector<std::string> factorShares(const CryptoEngine& crypto,
                                             const std::filesystem::path& vault,
                                             const std::string& password) {
    std::ifstream in(vault / "vault.json");
    const auto json = nlohmann::json::parse(in);
    const SecureBytes passwordKey =
        crypto.deriveKey(password, base64::decode(json.at("password_salt").get<std::string>()));
    const SecureBytes passwordShare = crypto.openSecret(
        base64::decode(json.at("encrypted_password_share").get<std::string>()), passwordKey);
    return {std::string(passwordShare.view()),
            toString(base64::decode(json.at("mock_fingerprint_share").get<std::string>()))};
}

/// A share is found even when only part of it survived: its start, middle and end are looked
/// for separately (its first words name the split and are shared by every share of it).
inline std::vector<std::string> sharePieces(const std::string& share) {
    constexpr std::size_t kPiece = 40;
    return {share.substr(share.size() / 4, kPiece), share.substr(share.size() / 2, kPiece),
            share.substr(share.size() - kPiece)};
}

inline bool dumpHolds(const std::string& dump, std::string_view needle) {
    return std::search(dump.begin(), dump.end(),
                       std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) !=
           dump.end();
}

/// What a dump of a serving run's memory may hold: the key (which must be found, so that the
/// dump is not blind), and neither the password nor any piece of a factor's share.
inline void expectOnlyTheKeyIn(const std::string& dump, const SecureBytes& key,
                               const std::string& password,
                               const std::vector<std::string>& shares) {
    EXPECT_TRUE(dumpHolds(dump, key.view())) << "the dump must show what the process holds";
    EXPECT_FALSE(dumpHolds(dump, password)) << "the password outlived the unlock";
    for (const auto& share : shares) {
        for (const auto& piece : sharePieces(share))
            EXPECT_FALSE(dumpHolds(dump, piece)) << "share words: " << piece;
    }
}

}  // namespace quillvex::test
