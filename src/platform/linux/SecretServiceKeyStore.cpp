/*
 * Keeps one protection key, as base64 text, in the desktop keyring through libsecret, and offers
 * the read and write functions to the key-file protector as its key store. Both functions use the
 * same schema and purpose attribute, so a lookup finds what a store saved. A lookup ends in one of
 * three ways: the key, nothing when there is no entry, or an exception when the keyring fails or
 * the entry cannot be used.
 */
#include "platform/linux/SecretServiceKeyStore.h"

#ifndef _WIN32
#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "crypto/Base64.h"

namespace quillvex {
namespace {

const SecretSchema* schema() {
    // The keyring matches entries by schema name and attributes, so changing either puts keys
    // already stored out of reach. The attribute with the null name ends the list.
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
    gchar* text =
        secret_password_lookup_sync(schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        // A keyring that fails to answer is not an empty one: the caller must not replace a
        // key it may still hold.
        const std::string why = error->message ? error->message : "the Secret Service failed";
        g_error_free(error);
        if (text) secret_password_free(text);
        throw std::runtime_error(why);
    }
    if (!text) return std::nullopt;
    std::optional<SecureBytes> key;
    try {
        Bytes decoded = base64::decode(text);
        // A decoded value of any other length leaves key empty and so ends in the same error as
        // text that is not base64.
        if (decoded.size() == CryptoEngine::kKeyLength) key = SecureBytes(decoded);
        OPENSSL_cleanse(decoded.data(), decoded.size());
    } catch (const std::exception&) {
        // Left empty: reported below.
    }
    secret_password_free(text);
    if (!key) throw std::runtime_error("the keyring's Quillvex protection key entry is damaged");
    return key;
}

bool store(const SecureBytes& key) {
    std::string text = base64::encode(key.span());
    GError* error = nullptr;
    // Failure reaches the caller only as a false result; the error's message is dropped.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quillvex protection key",
                                                   text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (error) g_error_free(error);
    return ok;
}

}  // namespace

KeyFileSecretProtector::KeyStore secretServiceKeyStore() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as no bus.
    if (!bus || !*bus) return {{}, {}, "no session bus is set (DBUS_SESSION_BUS_ADDRESS)"};
    return {load, store, {}};
}

std::shared_ptr<SecretProtector> makeSecretProtector(const std::filesystem::path& configDirectory) {
    return std::make_shared<KeyFileSecretProtector>(configDirectory / "protection.key",
                                                    secretServiceKeyStore());
}

}  // namespace quillvex
#endif
