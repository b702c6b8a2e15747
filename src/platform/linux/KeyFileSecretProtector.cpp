/*
 * Seals a secret into base64 text with a prefix, and opens such texts with the key the prefix
 * calls for. Sealing may create a key, in the keyring or else in the key file; opening only looks
 * up existing ones. A key once obtained stays in memory, so later calls ask neither the keyring
 * nor the disk for it. protect() and unprotect() hold the mutex throughout, and the private
 * methods that fill or read the cached keys rely on that.
 */
#include "platform/linux/KeyFileSecretProtector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "crypto/Base64.h"
#include "platform/AtomicFile.h"

namespace quillvex {
namespace {

std::runtime_error keyFileError(const std::filesystem::path& file, const char* what) {
    return std::runtime_error("Cannot " + std::string(what) + " the protection key file " +
                              file.string() + ": " + std::strerror(errno));
}

}  // namespace

KeyFileSecretProtector::KeyFileSecretProtector(std::filesystem::path keyFile,
                                               std::optional<KeyStore> keyring)
    : keyFile_(std::move(keyFile)), keyring_(std::move(keyring)) {}

std::string KeyFileSecretProtector::protect(std::string_view secret) {
    std::lock_guard lock(mutex_);
    // The keyring first; the key file where no keyring answers. The text records which.
    if (const SecureBytes* key = keyringKeyForSealing()) {
        return std::string(kKeyringPrefix) + base64::encode(crypto_.seal(secret, *key));
    }
    // An existing file is always tried before one is created; a file that is present but unusable
    // throws here, so no new key is made beside it.
    if (!fileKey_) fileKey_ = readKeyFile();
    if (!fileKey_) fileKey_ = createKeyFile();
    return std::string(kFilePrefix) + base64::encode(crypto_.seal(secret, *fileKey_));
}

SecureBytes KeyFileSecretProtector::unprotect(std::string_view protectedText) {
    std::lock_guard lock(mutex_);
    if (protectedText.starts_with(kKeyringPrefix)) {
        return openWith(protectedText.substr(kKeyringPrefix.size()), keyringKey());
    }
    if (protectedText.starts_with(kFilePrefix)) {
        // Null means only that the file does not exist; one that cannot be opened or is damaged
        // throws its own error.
        const SecureBytes* key = existingFileKey();
        if (!key) {
            throw std::runtime_error("The protected value was sealed with the key in " +
                                     keyFile_.string() +
                                     ", which no longer exists; enter the secret again");
        }
        // For "v2:file:QUJD" the 8 characters of the prefix are cut off and "QUJD" is decoded.
        return openWith(protectedText.substr(kFilePrefix.size()), *key);
    }
    if (protectedText.starts_with(kLegacyPrefix))
        return openLegacy(protectedText.substr(kLegacyPrefix.size()));
    throw std::runtime_error("The protected value has an unknown form");
}

// The old form does not say which key sealed it, so both are tried. Any failure on the keyring's
// side, a key that does not fit included, leads on to the key file; the keyring's reason is thrown
// only when there is no such file.
SecureBytes KeyFileSecretProtector::openLegacy(std::string_view boxText) {
    // Sealed with the keyring's key when the keyring held one then, else with the key file's.
    std::string keyringProblem;
    try {
        return openWith(boxText, keyringKey());
    } catch (const std::exception& e) {
        keyringProblem = e.what();
    }
    if (const SecureBytes* key = existingFileKey()) return openWith(boxText, *key);
    throw std::runtime_error(keyringProblem);
}

SecureBytes KeyFileSecretProtector::openWith(std::string_view boxText,
                                             const SecureBytes& key) const {
    const Bytes box = base64::decode(boxText);
    // A wrong key and an altered box look the same to authenticated decryption, so both end in
    // this one message. Errors from the base64 decoding above are not translated.
    try {
        return crypto_.openSecret(box, key);
    } catch (const AuthenticationError&) {
        throw std::runtime_error(
            "The protected value cannot be opened with this user's protection key");
    }
}

const SecureBytes* KeyFileSecretProtector::keyringKeyForSealing() {
    if (keyringKey_) return &*keyringKey_;
    if (!keyring_ || !keyring_->load) return nullptr;
    try {
        if (auto stored = keyring_->load()) {
            keyringKey_ = std::move(*stored);
            return &*keyringKey_;
        }
    } catch (const std::exception&) {
        // The keyring did not answer: never store a new key over one it may still hold.
        return nullptr;
    }
    SecureBytes fresh = crypto_.randomKey();
    // Cached only once the keyring has accepted it: a key living in this process alone would seal
    // texts that nothing could open after it ends.
    if (!keyring_->store(fresh)) return nullptr;
    keyringKey_ = std::move(fresh);
    return &*keyringKey_;
}

// The reference points into the cached key, which is not replaced once set.
const SecureBytes& KeyFileSecretProtector::keyringKey() {
    if (keyringKey_) return *keyringKey_;
    const std::string sealedThere =
        "The protected value was sealed with the key kept in the desktop keyring (Secret Service)";
    if (!keyring_ || !keyring_->load) {
        const std::string why = keyring_ && !keyring_->unavailableReason.empty()
                                    ? keyring_->unavailableReason
                                    : "no keyring is configured";
        throw std::runtime_error(sealedThere + ", which this process cannot reach: " + why +
                                 ". Run it in the desktop session, or enter the secret again");
    }
    std::optional<SecureBytes> stored;
    try {
        stored = keyring_->load();
    } catch (const std::exception& e) {
        throw std::runtime_error(sealedThere + ", which did not answer: " + e.what());
    }
    // Judged outside the try block, so that an empty keyring is not reported as one that did not
    // answer.
    if (!stored)
        throw std::runtime_error(sealedThere +
                                 ", which no longer holds it; enter the secret again");
    keyringKey_ = std::move(*stored);
    return *keyringKey_;
}

// A missing file is not remembered; the next call looks for it again.
const SecureBytes* KeyFileSecretProtector::existingFileKey() {
    if (!fileKey_) fileKey_ = readKeyFile();
    return fileKey_ ? &*fileKey_ : nullptr;
}

std::optional<SecureBytes> KeyFileSecretProtector::readKeyFile() const {
    const int fd = ::open(keyFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only a missing file counts as "no key yet". Any other failure, such as a symbolic link
        // refused by O_NOFOLLOW, throws, which keeps protect() from going on to create a key.
        if (errno == ENOENT) return std::nullopt;
        throw keyFileError(keyFile_, "open");
    }
    SecureBytes key(CryptoEngine::kKeyLength);
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    // Covers a failed read (-1) as well as an empty or short file.
    if (n != static_cast<ssize_t>(key.size())) {
        throw std::runtime_error("The protection key file " + keyFile_.string() + " is damaged");
    }
    return key;
}

SecureBytes KeyFileSecretProtector::createKeyFile() const {
    createOwnerOnlyFolder(keyFile_.parent_path());
    SecureBytes key = crypto_.randomKey();
    // O_EXCL: two processes racing here must not overwrite each other's key.
    const int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST) {
            // Another process created the file first: its key is used and the fresh one is
            // dropped, so both seal under the same key.
            if (auto existing = readKeyFile()) return std::move(*existing);
        }
        throw keyFileError(keyFile_, "create");
    }
    const bool written =
        ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        // A partial file left behind would be read as damaged from then on, and its presence would
        // prevent a new key from being created.
        std::filesystem::remove(keyFile_);
        throw keyFileError(keyFile_, "write");
    }
    return key;
}

}  // namespace quillvex
