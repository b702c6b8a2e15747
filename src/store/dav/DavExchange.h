#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crypto/Bytes.h"
#include "store/FileStream.h"
#include "store/PendingBlob.h"

namespace quillvex {

/// What the WebDAV handler needs of one HTTP request, detached from the wire.
struct DavRequest {
    std::string method;
    std::string target;
    std::optional<std::string> depth;
    std::optional<std::string> destination;
    Bytes body;
    /// A PUT body already sealed while it arrived; `body` is then empty.
    std::optional<PendingBlob> sealedBody;
    /// Why a PUT body could not be sealed (it was then read and dropped); answered like a
    /// failed write.
    std::exception_ptr bodyRefusal{};
    std::optional<std::string> overwrite{};
    std::optional<std::string> range{};
    std::optional<std::string> ifRange{};
};

/// The handler's answer before the fixed headers and the framing are added.
struct DavResponse {
    unsigned status = 200;
    /// None: the plain-text default of the HTTP layer.
    std::optional<std::string> contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    /// The body is `body` from `bodyOffset` on (a file opened in place keeps the nonce and
    /// tag before its content).
    Bytes body;
    std::size_t bodyOffset = 0;
    /// A file's content, read and decrypted while it is sent; `body` is then empty.
    std::shared_ptr<FileStream> stream;
    /// A HEAD answer announces the length of the body it leaves out.
    bool omitBody = false;

    std::span<const std::uint8_t> content() const {
        return std::span<const std::uint8_t>(body).subspan(bodyOffset);
    }
    std::uint64_t contentLength() const { return stream ? stream->length() : content().size(); }

    static DavResponse empty(unsigned status) {
        DavResponse response;
        response.status = status;
        return response;
    }
    static DavResponse text(unsigned status, std::optional<std::string> contentType,
                            const std::string& body) {
        DavResponse response;
        response.status = status;
        response.contentType = std::move(contentType);
        response.body = toBytes(body);
        return response;
    }
};

}  // namespace quillvex
