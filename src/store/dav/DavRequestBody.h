#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <optional>

#include "store/PendingBlob.h"
#include "vault/crypto/Bytes.h"

namespace quillvex {

/// Beast body of a WebDAV request. A PUT for the open vault is given a PendingBlob before its
/// body is read, and every piece that arrives is sealed into it at once: the plaintext of a
/// large upload is never gathered, and sealing overlaps receiving. Any other body is kept as
/// plain bytes.
struct DavRequestBody {
    struct value_type {
        Bytes bytes;
        std::optional<PendingBlob> sealing;
    };

    static std::uint64_t size(const value_type& body) {
        return body.sealing ? body.sealing->size() : body.bytes.size();
    }

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& error) {
            error = {};
            // A sealed body was sized when its write began; plain bytes are sized here once,
            // so the buffer never grows piece by piece.
            if (length && !body_.sealing) body_.bytes.reserve(static_cast<std::size_t>(*length));
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& error) {
            error = {};
            std::size_t taken = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer piece(*it);
                const auto* data = static_cast<const std::uint8_t*>(piece.data());
                if (body_.sealing) {
                    body_.sealing->append({data, piece.size()});
                } else {
                    body_.bytes.insert(body_.bytes.end(), data, data + piece.size());
                }
                taken += piece.size();
            }
            return taken;
        }

        void finish(boost::beast::error_code& error) { error = {}; }

      private:
        value_type& body_;
    };
};

}  // namespace quillvex
