#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "crypto/Bytes.h"
#include "store/FileStream.h"

namespace quillvex {

/// Beast body of a WebDAV response: either bytes sent from an offset, or a stored file (or a
/// run of its bytes) read and decrypted piece by piece as the socket takes it, so a file of any
/// size is served in a fixed amount of memory. A stream that fails part-way (the blob no longer
/// matches its tag, the vault was locked) fails the write: the connection closes short of the
/// announced length, so the client sees a broken transfer, never a complete-looking wrong one.
struct DavResponseBody {
    struct value_type {
        Bytes bytes;
        std::size_t offset = 0;
        std::shared_ptr<FileStream> stream;
    };

    static std::uint64_t size(const value_type& body) {
        return body.stream ? body.stream->length() : body.bytes.size() - body.offset;
    }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body) {}

        void init(boost::beast::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
            error = {};
            if (!body_.stream) {
                return {
                    {const_buffers_type{body_.bytes.data() + body_.offset, size(body_)}, false}};
            }
            FileStream& stream = *body_.stream;
            if (stream.remaining() == 0) {
                // Only an empty file ends here before anything was read; its read checks the
                // tag like any last piece.
                read(stream, error);
                return boost::none;
            }
            if (piece_.empty()) {
                piece_.resize(static_cast<std::size_t>(
                    std::min<std::uint64_t>(FileStream::kChunk, stream.remaining())));
            }
            const std::size_t count = read(stream, error);
            if (count == 0) return boost::none;
            return {{const_buffers_type{piece_.data(), count}, stream.remaining() > 0}};
        }

      private:
        std::size_t read(FileStream& stream, boost::beast::error_code& error) {
            try {
                return stream.read(piece_.empty() ? std::span<std::uint8_t>() : std::span(piece_));
            } catch (const std::exception&) {
                error = boost::asio::error::connection_aborted;
                return 0;
            }
        }

        const value_type& body_;
        Bytes piece_;
    };
};

}  // namespace quillvex
