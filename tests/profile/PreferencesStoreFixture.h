/*
 * Shared base for the preferences store tests: a temporary folder, a protector made for it, and
 * helpers that read and write the raw file behind the store's back.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "profile/PreferencesStore.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"

namespace quillvex {

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::filesystem::path& file, std::string_view content) {
    // The temporary stream closes at the end of the statement, so the content can be read back at
    // once.
    std::ofstream(file, std::ios::binary) << content;
}

class PreferencesStoreTest : public ::testing::Test {
  protected:
    // Must stay first: members are initialised in order of declaration, and both file and
    // protector use dir.path().
    TempDir dir;
    std::filesystem::path file = dir.path() / "preferences.json";
    std::shared_ptr<SecretProtector> protector = testSecretProtector(dir.path());

    // Each call makes a separate store on the same file, so a second call acts as a restart or
    // another process.
    std::unique_ptr<PreferencesStore> open(PreferencesStore::FileWriter writer = {}) {
        return std::make_unique<PreferencesStore>(file, protector, std::move(writer));
    }
};

}  // namespace quillvex
