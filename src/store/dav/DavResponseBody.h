#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vault/crypto/Bytes.h"

namespace quillvex {

/// Beast body of a WebDAV response: bytes sent from an offset, so a file decrypted in place
/// (its content after the nonce and tag) goes out of the buffer it was opened in, in one
/// piece, without being copied.
struct DavResponseBody {
    struct value_type {
        Bytes bytes;
        std::size_t offset = 0;
    };

    static std::uint64_t size(const value_type& body) { return body.bytes.size() - body.offset; }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body) {}

        void init(boost::beast::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
            error = {};
            return {{const_buffers_type{body_.bytes.data() + body_.offset, size(body_)}, false}};
        }

      private:
        const value_type& body_;
    };
};

}  // namespace quillvex
