// What every platform's protection of stored secrets must do, run against the protection the
// platform itself uses: the key file on Linux, DPAPI on Windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestSecretProtector.h"

namespace quillvex {
namespace {

class SecretProtectorTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<SecretProtector> protector = testSecretProtector(dir.path());
};

TEST_F(SecretProtectorTest, EverySecretComesBackFromAStoredTextThatDoesNotShowIt) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    const std::vector<std::string> secrets = {
        "",                              // an FTP account without a password
        "s3cret-ftp-p\u00e4ss",          // UTF-8 beyond ASCII
        std::string("nul\0inside", 10),  // the protection is of bytes, not of C strings
        everyByte,
        std::string(4096, 'x'),
    };
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret.size());
        const std::string stored = protector->protect(secret);
        // Stored in a JSON text field: printable, one line.
        for (const char c : stored) {
            ASSERT_TRUE(c > ' ' && c < 0x7f) << stored;
        }
        if (secret.size() > 3) {
            EXPECT_EQ(stored.find(secret), std::string::npos);
        }
        EXPECT_EQ(std::string(protector->unprotect(stored).view()), secret);
        EXPECT_NE(protector->protect(secret), stored) << "each protection is fresh";
    }
}

TEST_F(SecretProtectorTest, AStoredTextChangedOrNotMadeHereIsRefused) {
    const std::string stored = protector->protect("ftp-password");
    std::vector<std::string> refused = {"", "ftp-password", stored.substr(0, stored.size() / 2)};
    // One character changed, in the middle of the sealed part (not in base64's padding).
    std::string changed = stored;
    char& middle = changed[changed.size() * 2 / 3];
    middle = middle == 'A' ? 'B' : 'A';
    refused.push_back(changed);
    for (const auto& text : refused) {
        EXPECT_THROW(protector->unprotect(text), std::runtime_error) << text;
    }
    EXPECT_EQ(std::string(protector->unprotect(stored).view()), "ftp-password");
}

}  // namespace
}  // namespace quillvex
