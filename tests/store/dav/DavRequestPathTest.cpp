/*
 * Pins down how a request target or a Destination header turns into a store path, and which ones
 * are refused with DavBadPathError. Two parameterized suites run tables through fromTarget: one
 * compares all three fields of the result, the other only the path or the refusal. Plain tests
 * then cover refused targets, storable names, encoding and its round trip, the Destination header
 * and UTF-8 validation. The cases share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "store/dav/DavRequestPath.h"

namespace quillvex {
namespace {

// `decoded` keeps trailing slashes and `path` has lost one, so "/docs/" gives "/docs/" and
// "/docs". The share prefix is cut from both and survives only as `underSharePrefix`.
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

// The scheme and host of an absolute URL and the query are dropped before the path is used. A "+"
// stays a plus, because turning it into a space belongs to form data and not to paths.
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
        TargetCase{"/f.txt?x=1", "/f.txt", "/f.txt", false},
        TargetCase{"http://127.0.0.1:9/DavWWWRoot/x", "/x", "/x", true},
        // Only a whole first segment is the share prefix.
        TargetCase{"/DavWWWRootNotes/a", "/DavWWWRootNotes/a", "/DavWWWRootNotes/a", false},
        // One trailing slash goes; a second one is part of the name.
        TargetCase{"/a//", "/a//", "/a/", false}));

// Covers four kinds of refusal: broken escapes, bytes that are not UTF-8, targets that do not
// start with a path ("*", "relative/path"), and a raw "#", which is refused even behind a query. A
// broken escape right after the share prefix counts too.
TEST(DavRequestPathTest, RejectsTargetsThatNameNoVaultPath) {
    // A raw "#" is a name the client failed to encode: cutting there would act on "/a".
    for (const char* target : {"/%zz", "/%4", "/a%", "/%C3", "/%FF.txt", "/%ED%A0%80", "*",
                               "relative/path", "/DavWWWRoot%2", "/a#b.txt", "/f.txt?x=1#y"}) {
        EXPECT_THROW(DavRequestPath::fromTarget(target), DavBadPathError) << target;
    }
}

/// One percent-encoded target and the store path it names; none when it must be refused.
struct EscapeCase {
    std::string target;
    // A std::string and not a C string, because "/%00" decodes to two bytes, the second a NUL, and
    // a C string would end after the slash.
    std::optional<std::string> path;
};

class DavPercentDecodingTest : public ::testing::TestWithParam<EscapeCase> {};

// Decoding must happen exactly once: "/%2541.txt" becomes "/%41.txt", and a second pass would
// wrongly make it "/A.txt". The refusal branch returns early because an empty optional must not be
// dereferenced.
TEST_P(DavPercentDecodingTest, DecodesExactlyOrRefuses) {
    const auto& c = GetParam();
    if (!c.path) {
        EXPECT_THROW(DavRequestPath::fromTarget(c.target), DavBadPathError);
        return;
    }
    EXPECT_EQ(DavRequestPath::fromTarget(c.target).path, *c.path);
}

// UTF-8 is judged on the decoded bytes, so raw and escaped input meet the same rule. In "/%C3%28"
// both escapes are well-formed, but 0x28 cannot continue the sequence that 0xC3 opens, so the
// target is refused.
INSTANTIATE_TEST_SUITE_P(
    Escapes, DavPercentDecodingTest,
    ::testing::Values(
        // Every hex digit as the low digit, letters in both cases.
        EscapeCase{"/%30%31%32%33%34%35%36%37%38%39", "/0123456789"},
        EscapeCase{"/%4A%4B%4C%4D%4E%4F", "/JKLMNO"}, EscapeCase{"/%4a%4b%4c%4d%4e%4f", "/JKLMNO"},
        EscapeCase{"/%40%6f%6F%7e", "/@oo~"},
        // Every hex digit as the high digit: ASCII for 2-7, UTF-8 sequences for 8-F.
        EscapeCase{"/%21%3B%4A%5F%6A%7A", "/!;J_jz"},
        EscapeCase{"/%E2%82%AC%F0%9F%98%80%C3%A9%D0%B4",
                   "/\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xD0\xB4"},
        EscapeCase{"/%e2%82%ac%f0%9f%98%80%c3%a9%d0%b4",
                   "/\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xD0\xB4"},
        // Characters that mean something in a URI come back as plain name characters.
        EscapeCase{"/a%2Fb", "/a/b"}, EscapeCase{"/a%2fb", "/a/b"},
        EscapeCase{"/q%3Fx.txt", "/q?x.txt"}, EscapeCase{"/q%3fx.txt", "/q?x.txt"},
        EscapeCase{"/a%23b.txt", "/a#b.txt"}, EscapeCase{"/100%25.txt", "/100%.txt"},
        EscapeCase{"/%2541.txt", "/%41.txt"}, EscapeCase{"/a%2Bb+c", "/a+b+c"},
        // Decodes; storing such a name is refused (isStorable).
        EscapeCase{"/%00", std::string("/\0", 2)},
        // Malformed escapes.
        EscapeCase{"/%", std::nullopt}, EscapeCase{"/a%", std::nullopt},
        EscapeCase{"/%4", std::nullopt}, EscapeCase{"/%G0", std::nullopt},
        EscapeCase{"/%0G", std::nullopt}, EscapeCase{"/%g0", std::nullopt},
        EscapeCase{"/%-1", std::nullopt}, EscapeCase{"/% 1", std::nullopt},
        // Bytes that are not UTF-8, escaped or raw.
        EscapeCase{"/%FF", std::nullopt}, EscapeCase{"/%C3%28", std::nullopt},
        EscapeCase{"/%80", std::nullopt}, EscapeCase{"/%C0%AF", std::nullopt},
        EscapeCase{"/%ED%A0%80", std::nullopt}, EscapeCase{"/%F4%90%80%80", std::nullopt},
        EscapeCase{"/\xC3(", std::nullopt}, EscapeCase{"/\xFF", std::nullopt}));

TEST(DavRequestPathTest, StorableNamesHaveNoControlCharactersOrDotSegments) {
    // The pairs sit on the edges of the rule: 0x7E passes and 0x7F fails, "..." is an ordinary
    // name while "." and ".." are not, and an empty segment fails except for the root itself. The
    // NUL case needs its explicit length of 13, or the string would end at "/nul".
    const std::pair<std::string, bool> cases[] = {
        {"/", true},
        {"/a b/c.txt", true},
        {"/.hidden", true},
        {"/a..b", true},
        {"/...", true},
        {"/\xC3\xA9\x7E", true},
        {std::string("/nul\0byte.txt", 13), false},
        {"/tab\there", false},
        {"/line\nfeed", false},
        {"/\x1F", false},
        {"/del\x7F", false},
        {"/.", false},
        {"/..", false},
        {"/a/./b", false},
        {"/a/../b", false},
        {"/a/..", false},
        {"/a//b", false},
        {"/a/", false},
        {"a", false},
        {"", false},
    };
    for (const auto& [path, storable] : cases) {
        EXPECT_EQ(DavRequestPath::isStorable(path), storable) << path;
    }
}

TEST(DavRequestPathTest, EncodedPathsHoldOnlyPathCharactersAndDecodeBack) {
    // A new name here must not end in a slash or start with the share prefix, since fromTarget
    // removes both and the round trip would fail. "/%41" has to come back as it is, so its percent
    // sign must be escaped. The second "cafe" uses a combining accent and must return with the
    // same bytes, not a composed letter.
    const std::string names[] = {"/plain.txt",
                                 "/sp ace/100%.txt",
                                 "/a#b?c&d=e+f;g,h",
                                 "/\"quoted\" 'single'",
                                 "/<tag>|pipe*star:colon@at[x]{y}\\back`tick^^",
                                 "/caf\xC3\xA9/cafe\xCC\x81",
                                 "/~tilde-dash_under.dot",
                                 "/%41",
                                 std::string("/") + std::string(255, 'n')};
    for (const auto& name : names) {
        const auto encoded = DavRequestPath::percentEncode(name);
        // A percent sign is let through here because it starts each escape; the round trip below
        // proves that those escapes are valid.
        EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789-._~/%"),
                  std::string::npos)
            << encoded;
        EXPECT_EQ(DavRequestPath::fromTarget(encoded).path, name) << encoded;
    }
    // The round trip would also pass if inner slashes were written as "%2F"; the exact text shows
    // that they stay literal.
    EXPECT_EQ(DavRequestPath::percentEncode("/a b/100%"), "/a%20b/100%25");
}

TEST(DavRequestPathTest, DestinationHeaderBecomesStorePath) {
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
    EXPECT_THROW(DavRequestPath::fromDestination("http://h/a#b.txt"), DavBadPathError);
}

TEST(DavRequestPathTest, Utf8Validation) {
    EXPECT_TRUE(DavRequestPath::isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // In order: a lone continuation byte, a cut sequence, two overlong forms of "/", a surrogate,
    // a code point above U+10FFFF, a five-byte form, and a lead byte followed by ASCII.
    for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "ok\xC3(x"}) {
        EXPECT_FALSE(DavRequestPath::isValidUtf8(bad)) << bad;
    }
}

}  // namespace
}  // namespace quillvex
