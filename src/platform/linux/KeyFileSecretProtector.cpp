#include "platform/linux/KeyFileSecretProtector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "vault/crypto/Base64.h"

namespace quillvex {
namespace {

std::runtime_error keyFileError(const std::filesystem::path& file, const char* what) {
    return std::runtime_error("Cannot " + std::string(what) + " the protection key file " + file.string() +
                              ": " + std::strerror(errno));
}

}  // namespace

KeyFileSecretProtector::KeyFileSecretProtector(std::filesystem::path keyFile, std::optional<KeyStore> keyring)
    : keyFile_(std::move(keyFile)), keyring_(std::move(keyring)) {}

std::string KeyFileSecretProtector::protect(std::string_view secret) {
    std::lock_guard lock(mutex_);
    return std::string(kPrefix) + base64::encode(crypto_.seal(secret, key()));
}

SecureBytes KeyFileSecretProtector::unprotect(std::string_view protectedText) {
    if (!protectedText.starts_with(kPrefix)) throw std::runtime_error("The protected value has an unknown form");
    const Bytes box = base64::decode(protectedText.substr(kPrefix.size()));
    std::lock_guard lock(mutex_);
    try {
        return crypto_.openSecret(box, key());
    } catch (const AuthenticationError&) {
        throw std::runtime_error("The protected value cannot be opened with this user's protection key");
    }
}

const SecureBytes& KeyFileSecretProtector::key() {
    if (key_) return *key_;
    if (keyring_) {
        if (auto stored = keyring_->load()) {
            key_ = std::move(*stored);
            return *key_;
        }
    }
    if (auto fromFile = readKeyFile()) {
        key_ = std::move(*fromFile);
        return *key_;
    }
    SecureBytes fresh = crypto_.randomKey();
    // Prefer the keyring; the key file is the fallback where no keyring answers.
    if (!(keyring_ && keyring_->store(fresh))) fresh = createKeyFile();
    key_ = std::move(fresh);
    return *key_;
}

std::optional<SecureBytes> KeyFileSecretProtector::readKeyFile() const {
    const int fd = ::open(keyFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw keyFileError(keyFile_, "open");
    }
    SecureBytes key(CryptoEngine::kKeyLength);
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(key.size())) {
        throw std::runtime_error("The protection key file " + keyFile_.string() + " is damaged");
    }
    return key;
}

SecureBytes KeyFileSecretProtector::createKeyFile() const {
    std::filesystem::create_directories(keyFile_.parent_path());
    SecureBytes key = crypto_.randomKey();
    // O_EXCL: two processes racing here must not overwrite each other's key.
    const int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST) {
            if (auto existing = readKeyFile()) return std::move(*existing);
        }
        throw keyFileError(keyFile_, "create");
    }
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        std::filesystem::remove(keyFile_);
        throw keyFileError(keyFile_, "write");
    }
    return key;
}

}  // namespace quillvex
