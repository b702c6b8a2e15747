/*
 * Checks that PropPatchNames::find picks the same property names out of a PROPPATCH body as two
 * regular expressions do. A small reference built on std::regex runs beside it on hand-written
 * bodies and on thousands of random ones, and both must give the same names in the same order.
 * Bodies of a megabyte go to find alone, because the reference cannot take them.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

#include "store/dav/PropPatchNames.h"

namespace quillvex {
namespace {

using Names = std::vector<std::string>;

// The two patterns the names are defined by, run with the standard library's engine; only
// usable on small inputs (it recurses per character), which is why the server does not.
Names namesByRegex(const std::string& body) {
    // After prop the pattern accepts anything up to the next >, so D:propertyupdate counts as an
    // opening too. The closing tag must be exactly prop with an optional prefix, and the lazy
    // group stops at the first one.
    static const std::regex prop(
        R"(<(?:[A-Za-z0-9_-]+:)?prop[^>]*>([\s\S]*?)<\/(?:[A-Za-z0-9_-]+:)?prop>)");
    // The name must be followed by > or white space, so a self-closed tag, a closing tag and a
    // name with two colons all yield nothing.
    static const std::regex tag(R"(<([A-Za-z0-9_-]+:[A-Za-z0-9_-]+|[A-Za-z0-9_-]+)(?:\s+[^>]*)?>)");
    std::smatch match;
    if (!std::regex_search(body, match, prop)) return {};
    const std::string content = match[1];
    Names names;
    std::set<std::string> seen;
    for (std::sregex_iterator it(content.begin(), content.end(), tag), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (name.starts_with("/") || !seen.insert(name).second) continue;
        names.push_back(name);
    }
    return names;
}

TEST(PropPatchNamesTest, WindowsTimePropertiesAreEchoedWithTheirWrappers) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
        "<D:propertyupdate xmlns:D=\"DAV:\" xmlns:Z=\"urn:schemas-microsoft-com:\">"
        "<D:set><D:prop>"
        "<Z:Win32CreationTime>Mon, 01 Jan 2024 10:00:00 GMT</Z:Win32CreationTime>"
        "<Z:Win32LastAccessTime>Mon, 01 Jan 2024 10:00:00 GMT</Z:Win32LastAccessTime>"
        "<Z:Win32LastModifiedTime>Mon, 01 Jan 2024 10:00:00 GMT</Z:Win32LastModifiedTime>"
        "<Z:Win32FileAttributes>00000020</Z:Win32FileAttributes>"
        "</D:prop></D:set></D:propertyupdate>";
    // D:set and D:prop belong here because the match already opens at D:propertyupdate, so the
    // searched content starts right behind that tag.
    const Names expected = {"D:set",
                            "D:prop",
                            "Z:Win32CreationTime",
                            "Z:Win32LastAccessTime",
                            "Z:Win32LastModifiedTime",
                            "Z:Win32FileAttributes"};
    EXPECT_EQ(PropPatchNames::find(body), expected);
    EXPECT_EQ(namesByRegex(body), expected);
}

TEST(PropPatchNamesTest, SmallBodies) {
    const std::pair<std::string, Names> cases[] = {
        {"", {}},
        {"no tags at all", {}},
        {"<prop><a/><b x=\"1\">v</b></prop>", {"b"}},
        {"<prop>\n<a:b\tattr='>'>x</a:b><a:b>y</a:b></prop>", {"a:b"}},
        {"<D:prop><x></D:prop><y></D:prop>", {"x"}},
        {"<D:prop><x>", {}},
        {"<D:prop><x></D:propstat>", {}},
        {"<p:prop:q><n></p:prop>", {"n"}},
        {"<prop><a:b:c><ok></prop>", {"ok"}},
        {"<prop><a: ><b ></prop>", {"b"}},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(PropPatchNames::find(body), expected) << body;
        EXPECT_EQ(namesByRegex(body), expected) << body;
    }
}

// Random bodies over the characters the patterns care about must give exactly what the
// patterns give.
TEST(PropPatchNamesTest, AgreesWithThePatternsOnRandomBodies) {
    // Repeats set the odds: < has three of the 20 places. The fixed seed gives the same bodies on
    // each run.
    const std::string alphabet = "<<<>>//::prop ppD\nx-";
    std::mt19937 random(20240229);
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        const auto length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) body += alphabet[random() % alphabet.size()];
        // Chance seldom spells a whole tag, so complete ones are inserted, possibly at the very
        // end; rounds divisible by 15 get both.
        if (round % 3 == 0) body.insert(random() % (body.size() + 1), "<prop>");
        if (round % 5 == 0) body.insert(random() % (body.size() + 1), "</D:prop>");
        ASSERT_EQ(PropPatchNames::find(body), namesByRegex(body)) << body;
    }
}

TEST(PropPatchNamesTest, LargeHostileBodyIsHandled) {
    // A body of a megabyte of unmatched openings: the server must answer it, not recurse.
    std::string body = "<prop>" + std::string(1 << 20, '<') + "</prop>";
    EXPECT_TRUE(PropPatchNames::find(body).empty());
    body = "<prop>" + std::string(1 << 20, 'a') + "<x></prop>";
    EXPECT_EQ(PropPatchNames::find(body), Names{"x"});
}

}  // namespace
}  // namespace quillvex
