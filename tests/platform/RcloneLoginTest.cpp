/*
 * Round-trips passwords through obscure and the rclone program itself, so the form is judged by
 * its real reader, and pins the server's URL to the loopback address in numbers.
 */
#include <gtest/gtest.h>

#include "platform/RcloneLogin.h"
#include "platform/RcloneLoginCheck.h"

namespace quillvex {
namespace {

TEST(RcloneLoginTest, ObscuredPasswordsAreWhatRcloneReadsBackAndDifferAtEachCall) {
    // The skip returns from the test, so nothing below runs without a working rclone.
    if (!test::revealedByRclone(std::string(RcloneLogin::obscure("probe").view()))) {
        GTEST_SKIP() << "rclone cannot be run here to read the form back";
    }
    // One byte, 64 bytes, and 25 bytes with characters that a shell or a URL treats specially.
    for (const std::string& password :
         {std::string("a"), std::string(64, 'f'), std::string("pass word:with/odd+chars=")}) {
        const std::string first(RcloneLogin::obscure(password).view());
        const std::string second(RcloneLogin::obscure(password).view());
        EXPECT_NE(first, second) << "a fresh IV at each call";
        EXPECT_EQ(first.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << "unpadded base64url, safe in an environment variable: " << first;
        // Different forms, same password: the IV travels inside the form.
        EXPECT_EQ(test::revealedByRclone(first), password);
        EXPECT_EQ(test::revealedByRclone(second), password);
    }
}

TEST(RcloneLoginTest, TheServersAddressIsNumeric) {
    EXPECT_EQ((DriveServer{8080, "quillvex", SecretString("x")}).url(), "http://127.0.0.1:8080");
}

}  // namespace
}  // namespace quillvex
