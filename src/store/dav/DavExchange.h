#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/crypto/Bytes.h"

namespace quillvex {

/// What the WebDAV handler needs of one HTTP request, detached from the wire.
struct DavRequest {
    std::string method;
    std::string target;
    std::optional<std::string> depth;
    std::optional<std::string> destination;
    Bytes body;
};

/// The handler's answer before the fixed headers and the framing are added.
struct DavResponse {
    unsigned status = 200;
    /// None: the plain-text default of the HTTP layer.
    std::optional<std::string> contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
    /// A HEAD answer announces the length of the body it leaves out.
    bool omitBody = false;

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
