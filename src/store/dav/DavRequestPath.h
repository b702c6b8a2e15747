#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvex {

/// A request URI that cannot name a vault path: a malformed percent escape, bytes that are
/// not UTF-8 once decoded, or a path that is not absolute. Answered with 400; without this
/// check such a name would reach the index, which must stay valid UTF-8 text to be saved.
class DavBadPathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Turns request targets and Destination headers into the store's path form: absolute,
/// "/"-separated, percent-decoded UTF-8, with the Windows WebDAV client's "/DavWWWRoot"
/// share prefix removed.
struct DavRequestPath {
    static constexpr std::string_view kSharePrefix = "/DavWWWRoot";

    /// The decoded path as the activity line shows it: prefix removed, trailing "/" kept.
    std::string decoded;
    /// The store path: `decoded` without one trailing "/" (the root stays "/").
    std::string path;
    /// Whether the raw request path began with the share prefix, so hrefs echo it.
    bool underSharePrefix = false;

    /// From a request target (origin or absolute form; a query is ignored, a fragment
    /// refused).
    static DavRequestPath fromTarget(std::string_view target);
    /// The store path named by a Destination header (an absolute URI or an absolute path).
    static std::string fromDestination(std::string_view headerValue);

    /// Percent-decoding of URI path text ("+" stays "+"); the result must be valid UTF-8.
    static std::string percentDecode(std::string_view text);
    /// The inverse for hrefs: every byte but the unreserved characters of RFC 3986 and the
    /// "/" separators becomes a %XX escape, so that "%", "#", "?" and the rest of a name
    /// come back from any client's decoding exactly as they are.
    static std::string percentEncode(std::string_view path);
    /// Whether `path` may be stored as a new name: no control character (U+0000-U+001F,
    /// U+007F), no segment "." or "..", no empty segment. Paths already in the index are
    /// served whatever they hold, so an entry stored before this rule can still be renamed or
    /// deleted.
    static bool isStorable(std::string_view path);
    static bool isValidUtf8(std::string_view text);

  private:
    static std::string_view uriPath(std::string_view uri);
    static bool startsWithSharePrefix(std::string_view path);
    static std::string withoutSharePrefix(std::string path);
    static std::string withoutTrailingSlash(std::string path);
};

}  // namespace quillvex
