#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/DpapiSecretProtector.h"

namespace quillvex {
namespace {

TEST(DpapiProtectedTextTest, EveryBlobComesBackFromItsStoredText) {
    Bytes everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
    for (const Bytes& blob : {Bytes{0x01}, Bytes{0x00, 0x00}, everyByte}) {
        const std::string text = DpapiSecretProtector::wrap(blob);
        EXPECT_EQ(text.rfind("dpapi:", 0), 0u) << text;
        // Stored in a JSON text field: printable, one line.
        for (const char c : text) EXPECT_TRUE(c > ' ' && c < 0x7f) << text;
        EXPECT_EQ(DpapiSecretProtector::unwrap(text), blob);
    }
}

TEST(DpapiProtectedTextTest, TextsNotMadeByThisProtectorAreRefused) {
    const std::vector<std::string> foreign = {
        "",
        "hunter2",                  // a clear password left by an older store
        "v1:AAECAwQFBgcICQoLDA==",  // protected by the key-file protector on another system
        "DPAPI:AQID",               // the prefix is exact
        "dpapi:",                   // nothing inside
        "dpapi:AQ=",                // not base64
        "dpapi:AQID\n",
    };
    for (const auto& text : foreign) {
        EXPECT_THROW(DpapiSecretProtector::unwrap(text), std::runtime_error) << text;
    }
}

}  // namespace
}  // namespace quillvex
