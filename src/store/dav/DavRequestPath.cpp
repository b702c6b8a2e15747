/*
 * Converts between the paths in request URIs and the absolute, decoded paths the store uses.
 * Incoming text is cut down to its path, percent-decoded once, freed of the share prefix and of
 * one trailing slash; percentEncode() goes the other way for hrefs. Text that cannot be converted
 * throws DavBadPathError. Decoding does not judge whether a name may be stored, so code that
 * creates an entry has to ask isStorable() as well.
 */
#include "store/dav/DavRequestPath.h"

#include <algorithm>
#include <cstdint>

namespace quillvex {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

DavRequestPath DavRequestPath::fromTarget(std::string_view target) {
    const auto raw = uriPath(target);
    DavRequestPath result;
    result.underSharePrefix = startsWithSharePrefix(raw);
    // The query is cut off before decoding, so an encoded "%3F" stays part of the name and is not
    // taken for the start of a query.
    result.decoded = withoutSharePrefix(percentDecode(raw));
    if (result.decoded.empty() || result.decoded.front() != '/') {
        throw DavBadPathError("Request path is not absolute");
    }
    // `decoded` keeps the trailing slash the client sent, while `path` drops it, so "/docs/" and
    // "/docs" name the same entry.
    result.path = withoutTrailingSlash(result.decoded);
    return result;
}

std::string DavRequestPath::fromDestination(std::string_view headerValue) {
    auto path = withoutSharePrefix(percentDecode(uriPath(headerValue)));
    // An empty destination path stands for the root here, whereas fromTarget() rejects an empty
    // one.
    if (path.empty()) path.push_back('/');
    if (path.front() != '/') throw DavBadPathError("Destination path is not absolute");
    return withoutTrailingSlash(std::move(path));
}

std::string_view DavRequestPath::uriPath(std::string_view uri) {
    // An absolute URI carries a scheme and an authority before its path.
    if (const auto scheme = uri.find("://");
        scheme != std::string_view::npos && uri.find('/') > scheme) {
        const auto pathStart = uri.find('/', scheme + 3);
        uri = pathStart == std::string_view::npos ? std::string_view{} : uri.substr(pathStart);
        if (uri.empty()) return "/";
    }
    // A fragment is never part of a request: a "#" that arrives is a name that the client
    // failed to encode, and cutting there would act on another resource (DELETE /a#b.txt
    // on /a).
    if (uri.find('#') != std::string_view::npos) throw DavBadPathError("Fragment in request URI");
    return uri.substr(0, uri.find('?'));
}

bool DavRequestPath::startsWithSharePrefix(std::string_view path) {
    // Only a whole first segment counts: "/DavWWWRootNotes" is an ordinary name, and cutting
    // it would leave a relative path that no listing ever shows.
    return path.starts_with(kSharePrefix) &&
           (path.size() == kSharePrefix.size() || path[kSharePrefix.size()] == '/');
}

std::string DavRequestPath::withoutSharePrefix(std::string path) {
    if (!startsWithSharePrefix(path)) return path;
    path.erase(0, kSharePrefix.size());
    return path.empty() ? "/" : path;
}

std::string DavRequestPath::withoutTrailingSlash(std::string path) {
    // The root keeps its slash. Only one is removed, so "/a//" becomes "/a/", which isStorable()
    // then refuses for its empty last segment.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string DavRequestPath::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end is malformed rather than read
        // past the end.
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw DavBadPathError("Malformed percent escape in path");
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits, so decoded output is never decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
    }
    if (!isValidUtf8(out)) throw DavBadPathError("Path is not valid UTF-8");
    return out;
}

std::string DavRequestPath::percentEncode(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Works byte by byte on unsigned values, because a negative char would give a wrong index
        // into kHex. A space becomes "%20" and the two bytes of "é" become "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved || byte == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

bool DavRequestPath::isStorable(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path == "/") return true;
    // The bound is inclusive so that a path ending in a slash gets one more round, with an empty
    // segment: for "/a/" the last start is 3, equal to the size.
    for (std::size_t start = 1; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (const char c : segment) {
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
            // and every non-ASCII name would be refused.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        }
        start = end + 1;
    }
    return true;
}

bool DavRequestPath::isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // The sequence must fit in the remaining text: a lone C3 as the last byte needs one more
        // and fails.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and ends as 0xE9.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Smallest code point for each count of extra bytes. C0 AF would decode to 0x2F, a slash,
        // but lies below 0x80 and is refused as overlong; surrogates and values past 0x10FFFF,
        // such as F4 90 80 80, fail as well.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace quillvex
