#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/ByteRange.h"
#include "store/dav/DavExchange.h"
#include "store/dav/DavRequestPath.h"
#include "store/dav/DavTransfer.h"

namespace quillvex {

class CryptoEngine;
class DavActivity;
class DavQuota;
class VaultStore;

/// Answers one WebDAV request from the vault store: the methods the drive mapper and the
/// Windows WebDAV client use (OPTIONS, PROPFIND, GET, HEAD, PUT, DELETE, MKCOL, MOVE, COPY,
/// LOCK, UNLOCK, PROPPATCH); anything else gets 405. Holds no state of its own, so any number
/// of requests may run through it at once.
class DavRequestHandler {
  public:
    static constexpr std::string_view kXmlType = "application/xml; charset=\"utf-8\"";
    static constexpr std::string_view kFileType = "application/octet-stream";
    static constexpr std::string_view kHtmlType = "text/html; charset=\"utf-8\"";
    static constexpr std::string_view kStatusPage =
        "<html><body><h3>Quillvex WebDAV server is active.</h3></body></html>";

    DavRequestHandler(VaultStore& store, DavQuota& quota, DavActivity& activity,
                      const CryptoEngine& crypto);

    /// Never throws: an unexpected error becomes 500 with "Error: " and its text.
    DavResponse handle(DavRequest& request);

    /// A PUT body to seal into a new blob as it arrives; none when no vault is open. Throws
    /// the store's refusal (changes refused, the blob cannot be created), which the PUT is
    /// then answered with.
    std::optional<PendingBlob> beginPut();

  private:
    DavResponse dispatch(DavRequest& request, const DavRequestPath& target);
    DavResponse propfind(const DavRequest& request, const DavRequestPath& target);
    DavResponse get(const DavRequest& request, const DavRequestPath& target);
    DavResponse put(DavRequest& request, const DavRequestPath& target);
    DavResponse remove(const DavRequestPath& target);
    DavResponse makeCollection(const DavRequest& request, const DavRequestPath& target);
    DavResponse transfer(const DavRequest& request, const DavRequestPath& target,
                         DavTransfer::Kind kind);
    DavResponse lock();
    static DavResponse propPatch(const DavRequest& request, const DavRequestPath& target);
    /// The run of bytes a GET asks for; none for the whole file.
    static std::optional<ByteRange> rangeOf(const DavRequest& request);

    VaultStore& store_;
    DavQuota& quota_;
    DavActivity& activity_;
    const CryptoEngine& crypto_;
};

}  // namespace quillvex
