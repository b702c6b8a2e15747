/*
 * Checks which of two keys, the keyring's or the key file's, seals a secret and opens it again.
 * Sealing uses the keyring and falls back to the file when the keyring gives no answer, and the
 * prefix of the sealed text records which one was used. Several protectors built on one key file
 * act as separate processes: what passes between them is only that file, the fake keyring and the
 * sealed texts.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/Base64.h"
#include "platform/linux/KeyFileSecretProtector.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

/// A keyring that can be told to stop answering; counts the keys stored into it.
struct FakeKeyring {
    // Empty means that the keyring answers but holds no key yet, which allows one to be stored.
    // That differs from the exception thrown when it does not answer.
    std::optional<SecureBytes> key;
    bool answers = true;
    int stores = 0;

    // The functions hold a pointer to this object, so it must stay in place while a protector may
    // call them; the fixture's member does.
    KeyFileSecretProtector::KeyStore store() {
        return {[this]() -> std::optional<SecureBytes> {
                    if (!answers) throw std::runtime_error("the keyring is locked");
                    return key;
                },
                [this](const SecureBytes& k) {
                    ++stores;
                    key = k;
                    return true;
                },
                {}};
    }
};

// No functions to call, only the reason, which has to reappear in the error text.
const KeyFileSecretProtector::KeyStore kNoBus{{}, {}, "no session bus is set"};

// The fixed text for "nothing thrown" makes a search for an expected message fail readably.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class KeyFileSecretProtectorTest : public ::testing::Test {
  protected:
    std::string opened(KeyFileSecretProtector& protector, std::string_view text) {
        // The view points into a temporary, so it is copied before this statement ends.
        return std::string(protector.unprotect(text).view());
    }

    TempDir dir;
    std::filesystem::path keyFile = dir.path() / "protection.key";
    FakeKeyring keyring;
};

TEST_F(KeyFileSecretProtectorTest, AValueIsOpenedWithTheKeyThatSealedItOrRefusedClearly) {
    KeyFileSecretProtector desktop(keyFile, keyring.store());
    const std::string sealedByKeyring = desktop.protect("ftp-pw");
    EXPECT_TRUE(sealedByKeyring.starts_with(KeyFileSecretProtector::kKeyringPrefix));

    // A process over ssh has no session bus: it says so and makes no key of its own.
    KeyFileSecretProtector overSsh(keyFile, kNoBus);
    const std::string error = errorOf([&] { overSsh.unprotect(sealedByKeyring); });
    EXPECT_NE(error.find("desktop keyring"), std::string::npos) << error;
    EXPECT_NE(error.find("no session bus is set"), std::string::npos) << error;
    // The failed opening made no key file; only the protect call below does.
    EXPECT_FALSE(std::filesystem::exists(keyFile));

    // What it seals goes to the key file, which the desktop then opens too.
    const std::string sealedByFile = overSsh.protect("other-pw");
    EXPECT_TRUE(sealedByFile.starts_with(KeyFileSecretProtector::kFilePrefix));
    EXPECT_EQ(opened(desktop, sealedByFile), "other-pw");
    EXPECT_EQ(opened(desktop, sealedByKeyring), "ftp-pw");
    // Just the first protect stored a key; opening and the other process's sealing left the
    // keyring alone.
    EXPECT_EQ(keyring.stores, 1);

    std::filesystem::remove(keyFile);
    // A new protector, with no key left over from earlier calls.
    KeyFileSecretProtector later(keyFile, keyring.store());
    EXPECT_NE(errorOf([&] { later.unprotect(sealedByFile); }).find("no longer exists"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(keyFile)) << "opening never makes a key";
}

TEST_F(KeyFileSecretProtectorTest, AKeyringThatDoesNotAnswerIsNeverOverwritten) {
    KeyFileSecretProtector first(keyFile, keyring.store());
    const std::string sealed = first.protect("pw");
    // A copy, to compare with the keyring's bytes after the failure.
    const SecureBytes original = *keyring.key;

    keyring.answers = false;
    KeyFileSecretProtector second(keyFile, keyring.store());
    // Storing a new key at this point would leave the first text unopenable for good, so the key
    // file is used instead.
    const std::string fallback = second.protect("pw2");
    EXPECT_TRUE(fallback.starts_with(KeyFileSecretProtector::kFilePrefix));
    EXPECT_NE(errorOf([&] { second.unprotect(sealed); }).find("the keyring is locked"),
              std::string::npos);
    EXPECT_EQ(keyring.stores, 1);
    EXPECT_TRUE(std::ranges::equal(keyring.key->span(), original.span()));

    keyring.answers = true;
    KeyFileSecretProtector third(keyFile, keyring.store());
    EXPECT_EQ(opened(third, sealed), "pw");
    EXPECT_EQ(opened(third, fallback), "pw2");
}

TEST_F(KeyFileSecretProtectorTest, OlderTextsOpenWithWhicheverKeySealedThem) {
    CryptoEngine crypto;
    const SecureBytes fileKey = crypto.randomKey();
    // The key file holds the raw key bytes. The unnamed stream closes at the end of the statement,
    // before a protector reads the file.
    std::ofstream(keyFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(fileKey.data()),
               static_cast<std::streamsize>(fileKey.size()));
    keyring.key = crypto.randomKey();
    // The older prefix does not say which key was used, so both have to be tried. The two keys
    // differ, so each text below opens with just one of them.
    const auto legacy = [&](std::string_view secret, const SecureBytes& key) {
        return std::string(KeyFileSecretProtector::kLegacyPrefix) +
               base64::encode(crypto.seal(secret, key));
    };

    KeyFileSecretProtector withKeyring(keyFile, keyring.store());
    EXPECT_EQ(opened(withKeyring, legacy("by-file", fileKey)), "by-file");
    EXPECT_EQ(opened(withKeyring, legacy("by-keyring", *keyring.key)), "by-keyring");
    KeyFileSecretProtector withoutKeyring(keyFile, kNoBus);
    EXPECT_EQ(opened(withoutKeyring, legacy("by-file", fileKey)), "by-file");
    // A key found in neither place gives an error, not garbled text.
    EXPECT_THROW(withoutKeyring.unprotect(legacy("x", crypto.randomKey())), std::runtime_error);
}

}  // namespace
}  // namespace quillvex
