#include "crypto/SecureBytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace quillvex {

SecureBytes::SecureBytes(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecureBytes::SecureBytes(const std::uint8_t* data, std::size_t size) : SecureBytes(size) {
    if (size) std::memcpy(data_, data, size);
}

SecureBytes::SecureBytes(std::span<const std::uint8_t> data) : SecureBytes(data.data(), data.size()) {}

SecureBytes::SecureBytes(std::string_view text)
    : SecureBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) {}

SecureBytes::SecureBytes(const SecureBytes& other) : SecureBytes(other.data_, other.size_) {}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
    if (this != &other) {
        SecureBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() { release(); }

void SecureBytes::wipe() noexcept {
    if (data_) OPENSSL_cleanse(data_, size_);
}

void SecureBytes::release() noexcept {
    wipe();
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

void SecureBytes::resize(std::size_t size) {
    SecureBytes grown(size);
    if (size_ && size) std::memcpy(grown.data_, data_, size_ < size ? size_ : size);
    *this = std::move(grown);
}

bool SecureBytes::operator==(const SecureBytes& other) const {
    return size_ == other.size_ && (size_ == 0 || CRYPTO_memcmp(data_, other.data_, size_) == 0);
}

}  // namespace quillvex
