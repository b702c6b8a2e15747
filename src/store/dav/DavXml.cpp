/*
 * Builds the server's XML answers as text, one indented line at a time, without an XML library.
 * The three body builders chain lines onto a shared line collector and wrap single values in tags
 * through a small helper. Neither of these escapes anything, so text must be XML-safe before it
 * reaches a builder. Escaping is a separate step left to whoever fills in the values.
 */
#include "store/dav/DavXml.h"

#include "store/dav/HttpDate.h"

namespace quillvex {
namespace {

// Collects the lines of one body. Taking the text moves it out, so it is the last call on a
// collector.
class Lines {
  public:
    Lines& add(int indent, std::string_view text) {
        // The line feed goes before a line rather than after it, which is why a finished body has
        // none at its end.
        if (!out_.empty()) out_ += '\n';
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += text;
        return *this;
    }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// Puts content between an opening and a closing tag exactly as given. The 5 counts the characters
// "<", ">", "</" and ">": "D:href" around "/a" takes 12 + 2 + 5 = 19.
std::string element(std::string_view name, std::string_view content) {
    std::string out;
    out.reserve(2 * name.size() + content.size() + 5);
    out.append("<").append(name).append(">").append(content);
    out.append("</").append(name).append(">");
    return out;
}

}  // namespace

// Works in a single pass over the input and never rereads its own output, so "a&b" becomes
// "a&amp;b" and the new "&" stays as it is.
std::string DavXml::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative there, count as below 0x20 and be replaced.
            default:
                // XML 1.0 has no form for these, not even a character reference; a name
                // stored with one must not make the whole listing unreadable.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Writes one response block per entry, in the order given; with no entries only the empty
// multistatus element remains.
std::string DavXml::multistatus(const std::vector<DavEntry>& entries, std::int64_t quotaTotal,
                                std::int64_t quotaFree) {
    Lines xml;
    xml.add(0, kDeclaration).add(0, R"(<D:multistatus xmlns:D="DAV:">)");
    for (const auto& entry : entries) {
        xml.add(2, "<D:response>")
            .add(4, element("D:href", entry.href))
            .add(4, "<D:propstat>")
            .add(6, "<D:prop>")
            .add(8, element("D:displayname", entry.displayName));
        if (entry.isDirectory) {
            // Used space is derived, not passed in: a total of 100 with 30 free is reported as 70
            // used.
            xml.add(8, element("D:quota-available-bytes", std::to_string(quotaFree)))
                .add(8, element("D:quota-used-bytes", std::to_string(quotaTotal - quotaFree)));
        } else {
            xml.add(8, element("D:getcontentlength", std::to_string(entry.size)));
        }
        xml.add(8, element("D:getlastmodified", HttpDate::format(entry.lastModified)))
            .add(8, entry.isDirectory ? "<D:resourcetype><D:collection/></D:resourcetype>"
                                      : "<D:resourcetype/>")
            .add(8, "<D:supportedlock/>")
            .add(6, "</D:prop>")
            .add(6, "<D:status>HTTP/1.1 200 OK</D:status>")
            .add(4, "</D:propstat>")
            .add(2, "</D:response>");
    }
    return xml.add(0, "</D:multistatus>").take();
}

// Only the token varies; scope, depth and timeout are fixed text, whatever the client asked for.
// The result is returned by value, so it outlives the temporary collector.
std::string DavXml::lockDiscovery(std::string_view token) {
    const std::string href = "opaquelocktoken:" + std::string(token);
    return Lines()
        .add(0, kDeclaration)
        .add(0, R"(<D:prop xmlns:D="DAV:">)")
        .add(2, "<D:lockdiscovery>")
        .add(4, "<D:activelock>")
        .add(6, "<D:lockscope><D:exclusive/></D:lockscope>")
        .add(6, "<D:locktype><D:write/></D:locktype>")
        .add(6, "<D:depth>0</D:depth>")
        .add(6, "<D:timeout>Second-3600</D:timeout>")
        .add(6, "<D:locktoken>")
        .add(8, element("D:href", href))
        .add(6, "</D:locktoken>")
        .add(4, "</D:activelock>")
        .add(2, "</D:lockdiscovery>")
        .add(0, "</D:prop>")
        .take();
}

std::string DavXml::propPatchResult(std::string_view escapedHref,
                                    const std::vector<std::string>& names) {
    Lines xml;
    xml.add(0, kDeclaration)
        .add(0, R"(<D:multistatus xmlns:D="DAV:">)")
        .add(2, "<D:response>")
        .add(4, element("D:href", escapedHref))
        .add(4, "<D:propstat>")
        .add(6, "<D:prop>");
    // With no names the line stays, holding only its indentation.
    if (names.empty()) xml.add(8, "");
    // Names go in as they are, prefix included, so "Z:Author" becomes "<Z:Author/>".
    for (const auto& name : names) xml.add(8, "<" + name + "/>");
    return xml.add(6, "</D:prop>")
        .add(6, "<D:status>HTTP/1.1 200 OK</D:status>")
        .add(4, "</D:propstat>")
        .add(2, "</D:response>")
        .add(0, "</D:multistatus>")
        .take();
}

}  // namespace quillvex
