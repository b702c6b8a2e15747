/*
 * Checks how an index becomes JSON text and is read back: the exact text written, what survives a
 * round trip, and which texts are refused with IndexFormatError. The encoding tests compare with
 * literal text, so member order and the lack of spaces are fixed by them. The decoding tests cover
 * unknown, missing and malformed members. One table lists no expected results but takes them from
 * nlohmann::json, which acts as the reference parser.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/StoreTestSupport.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex {
namespace {

using test::directoryPaths;
using test::filePaths;

// Entries need UUIDs in the lower-case hyphenated form, because decode refuses an entry whose uuid
// looks different.
constexpr const char* kCodecUuidA = "0b5f1d2e-3c4a-4b6d-8e9f-0a1b2c3d4e5f";
constexpr const char* kCodecUuidB = "9f8e7d6c-5b4a-4392-a1b0-c9d8e7f6a5b4";

TEST(VaultIndexCodecTest, FreshIndexEncodesCompactly) {
    // Empty files and directories are still written out, while the removed member is absent as
    // long as no removal has been noted.
    EXPECT_EQ(VaultIndexCodec::encode(VaultIndex()),
              R"({"version":1,"files":{},"directories":[]})");
}

TEST(VaultIndexCodecTest, EncodesEntriesInOrderWithEscapesAndRawNonAscii) {
    VaultIndex index;
    index.putFile("/z \"q\"\\.txt", {kCodecUuidA, 12, "2024-01-02T03:04:05.678Z"});
    index.putFile("/é/ß\n", {kCodecUuidB, 0, std::nullopt});
    index.addDirectory("/é");
    // Only the quote, the backslash and the newline are escaped; é and ß stay as raw UTF-8. The
    // second entry has no time, so its lastModified member is left out instead of being written as
    // null.
    EXPECT_EQ(VaultIndexCodec::encode(index),
              std::string(R"({"version":1,"files":{"/z \"q\"\\.txt":{"uuid":")") + kCodecUuidA +
                  R"(","size":12,"lastModified":"2024-01-02T03:04:05.678Z"},"/é/ß\n":{"uuid":")" +
                  kCodecUuidB + R"(","size":0}},"directories":["/é"]})");
}

TEST(VaultIndexCodecTest, TheWriterOfAnEntryFollowsItsOtherMembersAndReadsBack) {
    VaultIndex index;
    index.putFile("/a", {kCodecUuidA, 3, "2024-01-02T03:04:05Z", "desk \"top\""});
    const std::string text = VaultIndexCodec::encode(index);
    // The closing brace in the searched text shows that nothing follows the writer within the
    // entry.
    EXPECT_NE(text.find(R"("lastModified":"2024-01-02T03:04:05Z","writer":"desk \"top\""})"),
              std::string::npos)
        << text;
    EXPECT_EQ(*VaultIndexCodec::decode(text).findFile("/a"), *index.findFile("/a"));
}

// Removals are stored after the other members and read back to the microsecond; one whose
// time or uuid cannot be read is left out rather than making the index unusable.
TEST(VaultIndexCodecTest, RemovalsReadBackAndUnreadableOnesAreLeftOut) {
    VaultIndex index;
    const RemovalHistory::Removal removal{*parseIsoTimestamp("2026-12-18T09:00:00.123456Z"),
                                          "laptop"};
    index.removals().noteFile("/gone.txt", kCodecUuidA, removal);
    index.removals().noteFolder("/old", {removal.at, ""});
    const std::string text = VaultIndexCodec::encode(index);
    // A file removal is written as path, uuid, time and name, a folder removal without the uuid.
    // The folder's empty name is kept as an empty string.
    EXPECT_TRUE(text.ends_with(
        std::string(R"("directories":[],"removed":{"files":[["/gone.txt",")") + kCodecUuidA +
        R"(","2026-12-18T09:00:00.123456Z","laptop"]],"folders":[["/old","2026-12-18T09:00:00.123456Z",""]]}})"))
        << text;
    EXPECT_EQ(VaultIndexCodec::decode(text).removals(), index.removals());

    // Of the four file removals, /a has a malformed uuid, /b an unreadable time, and /c neither of
    // the two, so only /d stays, even though it has no name element. The folder removal fails on
    // its time, and the unknown member "later" is passed over.
    const auto decoded = VaultIndexCodec::decode(
        std::string(R"({"files":{},"removed":{"files":[["/a","not-a-uuid","2026-12-18T09:00:00Z"],)"
                    R"(["/b",")") +
        kCodecUuidB + R"(","yesterday"],["/c"],["/d",")" + kCodecUuidB +
        R"(","2026-12-18T09:00:00Z"]],"folders":[["/e","never"]],"later":[]}})");
    EXPECT_EQ(decoded.removals().files().size(), 1u);
    EXPECT_NE(decoded.removals().file("/d", kCodecUuidB), nullptr);
    EXPECT_TRUE(decoded.removals().folders().empty());
    // Leaving out has a limit: a number in the place of the path makes decode refuse the whole
    // index.
    EXPECT_THROW(VaultIndexCodec::decode(R"({"removed":{"files":[[1]]}})"), IndexFormatError);
}

TEST(VaultIndexCodecTest, DecodeKeepsMemberOrderVersionAndMissingMembers) {
    // The paths are not in alphabetical order, the version comes after the members it usually
    // precedes, and "extra" and "note" are unknown members to be skipped. The version 2.50 must
    // keep its trailing zero, which it would lose if it were held as a number.
    const std::string text = std::string(R"({"files":{"/z":{"uuid":")") + kCodecUuidA +
                             R"(","size":5,"extra":{"nested":[1,{"x":null}]}},"/a":{"uuid":")" +
                             kCodecUuidB +
                             R"("}},"directories":["/m","/b"],"version":2.50,"note":[true]})";
    const VaultIndex index = VaultIndexCodec::decode(text);
    EXPECT_EQ(filePaths(index), (std::vector<std::string>{"/z", "/a"}));
    EXPECT_EQ(directoryPaths(index), (std::vector<std::string>{"/m", "/b"}));
    EXPECT_EQ(index.version(), "2.50");
    EXPECT_EQ(*index.findFile("/z"), (FileEntry{kCodecUuidA, 5, std::nullopt}));
    EXPECT_EQ(index.findFile("/a")->size, 0u);  // missing size reads as 0

    // What was read is written back in the same order, with the same version text.
    const VaultIndex again = VaultIndexCodec::decode(VaultIndexCodec::encode(index));
    EXPECT_EQ(filePaths(again), filePaths(index));
    EXPECT_EQ(directoryPaths(again), directoryPaths(index));
    EXPECT_EQ(again.version(), "2.50");
}

TEST(VaultIndexCodecTest, RoundTripsLargeIndexInOrder) {
    VaultIndex index;
    for (int i = 0; i < 5000; ++i) {
        // 7919 and 5000 share no factor, so the products modulo 5000 give each number from 0 to
        // 4999 once, in scattered order: 0, 2919, 838 and so on. Sorting by path would therefore
        // show. The time "t" is no date, yet the index must decode, as must 5000 entries that
        // share one uuid.
        index.putFile("/f" + std::to_string((i * 7919) % 5000),
                      {kCodecUuidA, std::uint64_t(i), "t"});
    }
    const VaultIndex again = VaultIndexCodec::decode(VaultIndexCodec::encode(index));
    EXPECT_EQ(filePaths(again), filePaths(index));
}

TEST(VaultIndexCodecTest, RefusesWhatItCannotUse) {
    const std::string uuid = kCodecUuidA;
    // Wraps a single entry in an otherwise valid index, so that a refusal can only come from that
    // entry.
    const auto withEntry = [](const std::string& entry) {
        return R"({"version":1,"files":{"/f":)" + entry + R"(},"directories":[]})";
    };
    // The first text of each pair is just the label printed on failure. In the ill-formed case, C3
    // announces a continuation byte but 28 is an ordinary "(". The last case is valid UTF-8, a
    // no-break space, but JSON does not count that as whitespace.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "{\"version\":1,"},
        {"trailing data", R"({"files":{}} x)"},
        {"top level array", R"([])"},
        {"top level string", R"("index")"},
        {"files as array", R"({"files":[]})"},
        {"directories as object", R"({"directories":{}})"},
        {"version as text", R"({"version":"1"})"},
        {"directory not text", R"({"directories":["/a",3]})"},
        {"entry not object", withEntry("\"" + uuid + "\"")},
        {"size as text", withEntry(R"({"uuid":")" + uuid + R"(","size":"12"})")},
        {"size negative", withEntry(R"({"uuid":")" + uuid + R"(","size":-1})")},
        {"size fractional", withEntry(R"({"uuid":")" + uuid + R"(","size":1.5})")},
        {"lastModified as number", withEntry(R"({"uuid":")" + uuid + R"(","lastModified":5})")},
        {"uuid missing", withEntry(R"({"size":1})")},
        {"uuid escaping data", withEntry(R"({"uuid":"../metadata.json.enc"})")},
        {"uuid upper case", withEntry(R"({"uuid":"0B5F1D2E-3C4A-4B6D-8E9F-0A1B2C3D4E5F"})")},
        {"uuid with slash", withEntry(R"({"uuid":"0b5f1d2e-3c4a-4b6d-8e9f/0a1b2c3d4e5"})")},
        {"ill-formed UTF-8", "{\"files\":{\"/\xC3\x28\":{\"uuid\":\"" + uuid + "\"}}}"},
        {"UTF-8 outside strings", "{\"files\":{}}\xC2\xA0"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_THROW(VaultIndexCodec::decode(text), IndexFormatError) << name;
    }
}

// The index is read by a reader of its own: it must take exactly the texts that a strict JSON
// parser takes (an index from elsewhere may use any JSON form), and read their strings alike.
TEST(VaultIndexCodecTest, ReadsWhatAStrictJsonParserReadsAndNothingElse) {
    const std::string uuid = kCodecUuidA;
    // The path is inserted as JSON source, so its escapes reach decode still unresolved.
    const auto file = [&](const std::string& pathJson) {
        return R"({"files":{")" + pathJson + R"(":{"uuid":")" + uuid + R"("}}})";
    };
    // Places raw bytes in a directory path, which needs no uuid around it.
    const auto directory = [](const std::string& pathText) {
        return "{\"directories\":[\"" + pathText + "\"]}";
    };
    // Each text may only be wrong as JSON. One that is valid JSON but breaks a rule of the index,
    // such as an entry without a uuid, would be refused by decode and accepted by the reference
    // parser, and the comparison below would fail. The 3000 nested arrays are valid, so an unknown
    // member must be skipped even at that depth.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"whitespace around everything",
         " \t\n{ \"files\" : { \"/a\" : { \"uuid\" : \"" + uuid +
             "\" , \"size\" : 3 } } , \"directories\" : [ \"/d\" ] }\r\n"},
        {"escapes", file(R"(/\u00e9\n\"\\\/\b\f\r\t)")},
        {"surrogate pair", file(R"(/\ud83d\udd12)")},
        {"lone high surrogate", file(R"(/\ud83d)")},
        {"high surrogate before a letter", file(R"(/\ud83dx)")},
        {"high surrogate before another escape", file(R"(/\ud83d\n)")},
        {"lone low surrogate", file(R"(/\udd12)")},
        {"unknown escape", file(R"(/\x)")},
        {"short unicode escape", file(R"(/\u12)")},
        {"raw tab in a string", file("/\t")},
        {"unterminated string", R"({"directories":["/a)"},
        {"leading zero", R"({"version":01})"},
        {"negative zero", R"({"version":-0})"},
        {"bare minus", R"({"version":-})"},
        {"fraction without digits", R"({"version":1.})"},
        {"exponent without digits", R"({"version":1e})"},
        {"exponent", R"({"version":1E+2})"},
        {"plus sign", R"({"version":+1})"},
        {"trailing comma in an object", R"({"files":{},})"},
        {"trailing comma in an array", R"({"directories":["/a",]})"},
        {"missing colon", R"({"files" {}})"},
        {"member name not a string", R"({files:{}})"},
        {"single quotes", R"({'files':{}})"},
        {"unknown member nested deeply",
         "{\"x\":" + std::string(3000, '[') + std::string(3000, ']') + "}"},
        {"unknown member with every kind", R"({"x":[true,false,null,-1.5e3,"s",{"y":{}}]})"},
        {"unknown member unbalanced", R"({"x":[1,{"y":[}]})"},
        {"unknown member with an object missing a value", R"({"x":{"y"}})"},
        {"misspelt literal", R"({"x":tru})"},
        {"four-byte UTF-8", directory("/\xF0\x9F\x94\x92")},
        {"overlong UTF-8", directory("/\xC0\xAF")},
        {"overlong three-byte UTF-8", directory("/\xE0\x80\xAF")},
        {"surrogate in UTF-8", directory("/\xED\xA0\x80")},
        {"beyond U+10FFFF", directory("/\xF4\x90\x80\x80")},
        {"UTF-8 cut short before the quote", directory("/\xE2\x82")},
        {"empty text", ""},
        {"two objects", "{}{}"},
    };
    for (const auto& [name, text] : cases) {
        bool decoded = true;
        // Only IndexFormatError counts as a refusal; an exception of another type would escape the
        // loop and fail the test.
        try {
            VaultIndexCodec::decode(text);
        } catch (const IndexFormatError&) {
            decoded = false;
        }
        // accept() only reports whether the text is valid JSON and does not throw on bad input.
        EXPECT_EQ(decoded, nlohmann::json::accept(text)) << name;
    }

    EXPECT_TRUE(VaultIndexCodec::decode(file(R"(/\u00e9\n\"\\\/\b\f\r\t)"))
                    .isFile("/\xC3\xA9\n\"\\/\b\f\r\t"));
    // The pair joins to one character: 0x10000 + 0x3D * 0x400 + 0x112 = U+1F512, which is F0 9F 94
    // 92 in UTF-8.
    EXPECT_TRUE(VaultIndexCodec::decode(file(R"(/\ud83d\udd12)")).isFile("/\xF0\x9F\x94\x92"));
}

TEST(VaultIndexCodecTest, Utf8Validation) {
    // C0 AF carries the bits of 2F, which fit in one byte, so the longer form is refused. ED A0 80
    // would be U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/plain", true},
        {"/caf\xC3\xA9", true},
        {"/\xF0\x9F\x94\x92", true},
        {"/\xC3", false},              // truncated
        {"/\xC0\xAF", false},          // overlong "/"
        {"/\xE0\x80\xAF", false},      // overlong "/"
        {"/\xED\xA0\x80", false},      // UTF-16 surrogate
        {"/\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"/\x80", false},              // lone continuation byte
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(VaultIndexCodec::isValidUtf8(text), valid) << text;
    }
}

}  // namespace
}  // namespace quillvex
