#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <exception>
#include <optional>

#include "crypto/Bytes.h"
#include "store/PendingBlob.h"

namespace quillvex {

/// Beast body of a WebDAV request. A PUT for the open vault is given a PendingBlob before its
/// body is read, and every piece that arrives is sealed into its blob at once: the plaintext
/// of an upload is never gathered, and sealing overlaps receiving. A PUT that cannot be sealed
/// (no vault, a failed blob write) has its body read and dropped, its reason kept for the
/// answer. Any other body is kept as plain bytes, up to `memoryLimit`.
struct DavRequestBody {
    struct value_type {
        Bytes bytes;
        std::optional<PendingBlob> sealing;
        /// Set for a PUT: its body is sealed or dropped, never kept.
        bool streamed = false;
        std::exception_ptr refusal;
        std::uint64_t memoryLimit = UINT64_MAX;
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
            if (body_.streamed) return;
            if (length && *length > body_.memoryLimit) {
                error = boost::beast::http::error::body_limit;
                return;
            }
            // Sized here once, so the buffer never grows piece by piece.
            if (length) body_.bytes.reserve(static_cast<std::size_t>(*length));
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
                    seal({data, piece.size()});
                } else if (!body_.streamed) {
                    if (piece.size() > body_.memoryLimit - body_.bytes.size()) {
                        error = boost::beast::http::error::body_limit;
                        return taken;
                    }
                    body_.bytes.insert(body_.bytes.end(), data, data + piece.size());
                }
                taken += piece.size();
            }
            return taken;
        }

        void finish(boost::beast::error_code& error) { error = {}; }

      private:
        void seal(std::span<const std::uint8_t> piece) {
            try {
                body_.sealing->append(piece);
            } catch (...) {
                // The rest of the body is read and dropped, so the client gets the answer;
                // the partial blob goes with the pending write.
                body_.refusal = std::current_exception();
                body_.sealing.reset();
            }
        }

        value_type& body_;
    };
};

}  // namespace quillvex
