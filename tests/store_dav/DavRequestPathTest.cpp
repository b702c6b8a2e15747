/*
 * Checks how request targets and Destination headers of WebDAV requests become store paths. In
 * both, the scheme and host, the query and a leading DavWWWRoot segment go, and percent escapes
 * are decoded. Input that yields no usable path raises DavBadPathError. The target cases run as a
 * parameterised test, one run for each table row.
 */
#include <gtest/gtest.h>

#include "store/dav/DavRequestPath.h"

namespace quillvex {
namespace {

// The decoded text keeps a trailing slash that the path loses, and the flag records whether the
// share prefix was removed: /DavWWWRoot/docs/ gives /docs/, /docs and true.
struct TargetCase {
    const char* target;
    const char* decoded;
    const char* path;
    bool underSharePrefix;
};

class DavTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DavTargetTest, BecomesStorePath) {
    const auto& c = GetParam();
    const auto result = DavRequestPath::fromTarget(c.target);
    EXPECT_EQ(result.decoded, c.decoded);
    EXPECT_EQ(result.path, c.path);
    EXPECT_EQ(result.underSharePrefix, c.underSharePrefix);
}

// A plus sign stays a plus, as form decoding does not apply to paths.
INSTANTIATE_TEST_SUITE_P(
    Targets, DavTargetTest,
    ::testing::Values(
        TargetCase{"/", "/", "/", false}, TargetCase{"/DavWWWRoot", "/", "/", true},
        TargetCase{"/DavWWWRoot/", "/", "/", true},
        TargetCase{"/DavWWWRoot/docs/", "/docs/", "/docs", true},
        TargetCase{"/docs/", "/docs/", "/docs", false},
        TargetCase{"/a%20b/c%26d.txt", "/a b/c&d.txt", "/a b/c&d.txt", false},
        TargetCase{"/a+b", "/a+b", "/a+b", false},
        TargetCase{"/%C3%A9t%C3%A9.txt", "/\xC3\xA9t\xC3\xA9.txt", "/\xC3\xA9t\xC3\xA9.txt", false},
        TargetCase{"/f.txt?x=1#y", "/f.txt", "/f.txt", false},
        TargetCase{"http://127.0.0.1:9/DavWWWRoot/x", "/x", "/x", true},
        // Only a whole first segment is the share prefix.
        TargetCase{"/DavWWWRootNotes/a", "/DavWWWRootNotes/a", "/DavWWWRootNotes/a", false},
        // One trailing slash goes; a second one is part of the name.
        TargetCase{"/a//", "/a//", "/a/", false}));

TEST(DavRequestPathTest, RejectsTargetsThatNameNoVaultPath) {
    // The targets fail for three reasons: broken escapes such as %zz or %4, escapes whose bytes
    // are not valid UTF-8 such as %C3 alone, and texts that do not start with a slash.
    for (const char* target : {"/%zz", "/%4", "/a%", "/%C3", "/%FF.txt", "/%ED%A0%80", "*",
                               "relative/path", "/DavWWWRoot%2"}) {
        EXPECT_THROW(DavRequestPath::fromTarget(target), DavBadPathError) << target;
    }
}

TEST(DavRequestPathTest, DestinationHeaderBecomesStorePath) {
    // A URL without a path means the root.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/DavWWWRoot/x%20y/", "/x y"},
        {"http://localhost:1/a/b", "/a/b"},
        {"http://localhost:1", "/"},
        {"http://localhost:1/DavWWWRoot", "/"},
        {"/plain/path/", "/plain/path"},
        {"http://h/a%26b?q=1", "/a&b"},
    };
    for (const auto& [header, path] : cases) {
        EXPECT_EQ(DavRequestPath::fromDestination(header), path) << header;
    }
    EXPECT_THROW(DavRequestPath::fromDestination("http://h/%zz"), DavBadPathError);
    EXPECT_THROW(DavRequestPath::fromDestination("elsewhere"), DavBadPathError);
}

TEST(DavRequestPathTest, Utf8Validation) {
    EXPECT_TRUE(DavRequestPath::isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // F8 would open a five-byte sequence, which UTF-8 does not have, and in the last text C3 is
    // followed by "(" instead of a continuation byte.
    for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "ok\xC3(x"}) {
        EXPECT_FALSE(DavRequestPath::isValidUtf8(bad)) << bad;
    }
}

}  // namespace
}  // namespace quillvex
