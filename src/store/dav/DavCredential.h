#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/SecretString.h"

namespace quillvex {

class CryptoEngine;

/// The login that every request to the server must carry (HTTP Basic): the fixed user
/// "quillvex" and a random 256-bit password made anew each time the server starts, so no
/// other user or program on the machine can reach the vault through the loopback port.
/// Held in wiping buffers; compared in constant time.
class DavCredential {
  public:
    static constexpr std::string_view kUser = "quillvex";
    static constexpr std::string_view kRealm = "Quillvex";

    /// A fresh password of 64 hex digits (usable as it is in a URL's user part).
    static DavCredential random(const CryptoEngine& crypto);
    explicit DavCredential(SecretString password);

    const SecretString& password() const { return password_; }
    /// Whether an Authorization header value carries this login.
    bool admits(std::string_view authorization) const;
    /// The value of the Authorization header that carries this login.
    SecretString authorization() const;
    /// The value of the WWW-Authenticate header of a refusal.
    static std::string challenge();
    /// "http://quillvex:PASSWORD@127.0.0.1:PORT/", as clients such as curl take it.
    static SecretString addressOf(std::uint16_t port, std::string_view password);

  private:
    SecretString password_;
    // "Basic " and base64 of "user:password", made once.
    SecretString expected_;
};

}  // namespace quillvex
