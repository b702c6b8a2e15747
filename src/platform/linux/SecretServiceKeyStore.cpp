#include "platform/linux/SecretServiceKeyStore.h"

#ifndef _WIN32
#include <libsecret/secret.h>

#include <cstdlib>
#include <openssl/crypto.h>

#include <cstring>

#include "vault/crypto/Base64.h"

namespace quillvex {
namespace {

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "org.quillvex.ProtectionKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

constexpr const char* kPurpose = "preferences";

std::optional<SecureBytes> load() {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) g_error_free(error);
    if (!text) return std::nullopt;
    std::optional<SecureBytes> key;
    try {
        Bytes decoded = base64::decode(text);
        if (decoded.size() == CryptoEngine::kKeyLength) key = SecureBytes(decoded);
        OPENSSL_cleanse(decoded.data(), decoded.size());
    } catch (const std::exception&) {
        // A foreign or damaged entry: treated as absent, a new key is made.
    }
    secret_password_free(text);
    return key;
}

bool store(const SecureBytes& key) {
    std::string text = base64::encode(key.span());
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quillvex protection key",
                                                   text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (error) g_error_free(error);
    return ok;
}

}  // namespace

std::optional<KeyFileSecretProtector::KeyStore> secretServiceKeyStore() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return std::nullopt;
    return KeyFileSecretProtector::KeyStore{load, store};
}

std::shared_ptr<SecretProtector> makeSecretProtector(const std::filesystem::path& configDirectory) {
    return std::make_shared<KeyFileSecretProtector>(configDirectory / "protection.key", secretServiceKeyStore());
}

}  // namespace quillvex
#endif
