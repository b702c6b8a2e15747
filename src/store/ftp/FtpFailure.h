#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "store/ftp/FtpTranscript.h"

namespace quillvex {

/// Why one FTP connection failed, told from the client's result and the replies it got.
struct FtpFailure {
    enum class Kind {
        kClient,    ///< the client's own failure (connecting, login, a refused command...)
        kTransfer,  ///< anything else; the operation reports it with its own text
    };

    struct Context {
        CURLcode code = CURLE_OK;
        const FtpTranscript* transcript = nullptr;
        std::string_view host;
        int port = 0;
        std::string_view username;
        bool tcpConnected = false;      ///< the control connection was opened
        std::string_view clientDetail;  ///< libcurl's message, for failures with no fixed text
    };

    Kind kind = Kind::kClient;
    std::string text;

    static FtpFailure explain(const Context& context);
};

}  // namespace quillvex
