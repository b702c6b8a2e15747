/*
 * Compares the XML bodies and HTTP dates written for DAV answers with their exact text, so that a
 * changed space, line break or element order fails. The tests call DavXml and HttpDate directly
 * with fixed names, sizes and times; no server or vault takes part.
 */
#include <gtest/gtest.h>

#include "store/dav/DavXml.h"
#include "store/dav/HttpDate.h"

namespace quillvex {
namespace {

using namespace std::chrono;

// If "&" were replaced last, "<" would first become "&lt;" and then "&amp;lt;". Text that already
// looks like an entity is escaped again, so a reader gets back exactly what went in.
TEST(DavXmlTest, EscapesAmpersandFirstSoEntitiesAreNotDoubled) {
    EXPECT_EQ(DavXml::escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(DavXml::escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(DavXml::escape("plain name.txt"), "plain name.txt");
}

TEST(DavXmlTest, MultistatusBytes) {
    const auto time = sys_days{2024y / 2 / 29} + 23h + 59min + 58s;
    // Names and hrefs are passed in already escaped: "a&amp;b.txt" appears unchanged in the
    // output, and escaping it again there would double the entity.
    const std::vector<DavEntry> entries = {
        {"/DavWWWRoot/", "", true, 0, time},
        {"/DavWWWRoot/a&amp;b.txt", "a&amp;b.txt", false, 12, time}};
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<D:multistatus xmlns:D=\"DAV:\">\n"
        "  <D:response>\n"
        "    <D:href>/DavWWWRoot/</D:href>\n"
        "    <D:propstat>\n"
        "      <D:prop>\n"
        "        <D:displayname></D:displayname>\n"
        "        <D:quota-available-bytes>400</D:quota-available-bytes>\n"
        "        <D:quota-used-bytes>600</D:quota-used-bytes>\n"
        "        <D:getlastmodified>Thu, 29 Feb 2024 23:59:58 GMT</D:getlastmodified>\n"
        "        <D:resourcetype><D:collection/></D:resourcetype>\n"
        "        <D:supportedlock/>\n"
        "      </D:prop>\n"
        "      <D:status>HTTP/1.1 200 OK</D:status>\n"
        "    </D:propstat>\n"
        "  </D:response>\n"
        "  <D:response>\n"
        "    <D:href>/DavWWWRoot/a&amp;b.txt</D:href>\n"
        "    <D:propstat>\n"
        "      <D:prop>\n"
        "        <D:displayname>a&amp;b.txt</D:displayname>\n"
        "        <D:getcontentlength>12</D:getcontentlength>\n"
        "        <D:getlastmodified>Thu, 29 Feb 2024 23:59:58 GMT</D:getlastmodified>\n"
        "        <D:resourcetype/>\n"
        "        <D:supportedlock/>\n"
        "      </D:prop>\n"
        "      <D:status>HTTP/1.1 200 OK</D:status>\n"
        "    </D:propstat>\n"
        "  </D:response>\n"
        "</D:multistatus>";
    // With 1000 bytes in total and 400 free, the used figure is 600. Only the folder entry carries
    // the quota, and only the file entry carries a length. The body ends without a final line
    // break.
    EXPECT_EQ(DavXml::multistatus(entries, 1000, 400), expected);
}

TEST(DavXmlTest, LockBodyBytes) {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<D:prop xmlns:D=\"DAV:\">\n"
        "  <D:lockdiscovery>\n"
        "    <D:activelock>\n"
        "      <D:lockscope><D:exclusive/></D:lockscope>\n"
        "      <D:locktype><D:write/></D:locktype>\n"
        "      <D:depth>0</D:depth>\n"
        "      <D:timeout>Second-3600</D:timeout>\n"
        "      <D:locktoken>\n"
        "        <D:href>opaquelocktoken:T</D:href>\n"
        "      </D:locktoken>\n"
        "    </D:activelock>\n"
        "  </D:lockdiscovery>\n"
        "</D:prop>";
    // The caller passes the bare token, and the "opaquelocktoken:" prefix is added to it. Depth
    // and timeout are fixed text, since the token is the only argument.
    EXPECT_EQ(DavXml::lockDiscovery("T"), expected);
}

TEST(DavXmlTest, PropPatchBodyBytesWithAndWithoutNames) {
    // Everything around the property names is shared by both checks, so they differ only in the
    // lines between head and tail.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<D:multistatus xmlns:D=\"DAV:\">\n"
        "  <D:response>\n"
        "    <D:href>/a&amp;b</D:href>\n"
        "    <D:propstat>\n"
        "      <D:prop>\n";
    const std::string tail =
        "      </D:prop>\n"
        "      <D:status>HTTP/1.1 200 OK</D:status>\n"
        "    </D:propstat>\n"
        "  </D:response>\n"
        "</D:multistatus>";
    // Each name becomes one empty element on its own line, with the prefix it was given.
    EXPECT_EQ(DavXml::propPatchResult("/a&amp;b", {"D:set", "Z:Win32FileAttributes"}),
              head + "        <D:set/>\n        <Z:Win32FileAttributes/>\n" + tail);
    // No names: the element line keeps only its eight spaces of indentation.
    EXPECT_EQ(DavXml::propPatchResult("/a&amp;b", {}), head + "        \n" + tail);
}

TEST(HttpDateTest, Rfc1123InUtc) {
    // Covers the epoch, zero padding ("06", "12:05:09") and a leap day. The 999 milliseconds are
    // cut off, because rounding up would move that time to the first of March.
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {system_clock::time_point{}, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {sys_days{1994y / 11 / 6} + 8h + 49min + 37s, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {sys_days{2031y / 12 / 31} + 12h + 5min + 9s, "Wed, 31 Dec 2031 12:05:09 GMT"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(HttpDate::format(time), text);
}

}  // namespace
}  // namespace quillvex
