#include "store/dav/DavCredential.h"

#include <openssl/crypto.h>

#include <boost/beast/core/string.hpp>

#include "crypto/Base64.h"
#include "crypto/CryptoEngine.h"
#include "crypto/Hex.h"

namespace quillvex {
namespace {

constexpr std::string_view kScheme = "Basic ";

}  // namespace

DavCredential DavCredential::random(const CryptoEngine& crypto) {
    // A key's worth of random bytes: 256 bits.
    const SecureBytes bytes = crypto.randomKey();
    SecretString password;
    appendHex(password, bytes.span());
    return DavCredential(std::move(password));
}

DavCredential::DavCredential(SecretString password) : password_(std::move(password)) {
    SecretString login(kUser);
    login += ':';
    login += password_;
    std::string encoded = base64::encode(login.view());
    expected_ = SecretString(kScheme);
    expected_ += encoded;
    OPENSSL_cleanse(encoded.data(), encoded.size());
}

bool DavCredential::admits(std::string_view authorization) const {
    // The scheme's name is case-insensitive; the token after it is compared exactly.
    const auto token = authorization.substr(std::min(kScheme.size(), authorization.size()));
    const auto expectedToken = expected_.view().substr(kScheme.size());
    return authorization.size() == expected_.size() &&
           boost::beast::iequals({authorization.data(), kScheme.size()},
                                 {kScheme.data(), kScheme.size()}) &&
           CRYPTO_memcmp(token.data(), expectedToken.data(), expectedToken.size()) == 0;
}

SecretString DavCredential::authorization() const {
    return expected_;
}

std::string DavCredential::challenge() {
    return "Basic realm=\"" + std::string(kRealm) + "\"";
}

SecretString DavCredential::addressOf(std::uint16_t port, std::string_view password) {
    SecretString address("http://");
    address += kUser;
    address += ':';
    address += password;
    address += "@127.0.0.1:";
    address += std::to_string(port);
    address += '/';
    return address;
}

}  // namespace quillvex
