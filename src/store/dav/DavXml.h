#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvex {

/// One resource of a PROPFIND answer.
struct DavEntry {
    std::string href;         ///< already percent-encoded, with the trailing "/" of a directory
    std::string displayName;  ///< already XML-escaped; empty for the root
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point lastModified;
};

/// The XML bodies of the server, byte for byte as the Windows WebDAV client and rclone have
/// been served them: fixed indentation, line feeds, no trailing line feed.
class DavXml {
  public:
    static constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8" ?>)";

    /// "&", "<", ">", "\"" and "'" as entities ("&" first, so entities are not doubled);
    /// control characters that XML cannot carry become U+FFFD.
    static std::string escape(std::string_view text);

    /// The 207 body of PROPFIND; directories carry the quota, files their length.
    static std::string multistatus(const std::vector<DavEntry>& entries, std::int64_t quotaTotal,
                                   std::int64_t quotaFree);
    /// The 200 body of LOCK for `token` (a UUID text).
    static std::string lockDiscovery(std::string_view token);
    /// The 207 body of PROPPATCH: every name echoed as an empty element with status 200.
    static std::string propPatchResult(std::string_view escapedHref,
                                       const std::vector<std::string>& names);
};

}  // namespace quillvex
