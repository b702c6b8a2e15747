#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillvex {

/// Allocator whose blocks are overwritten with zeros before they are freed, so a container
/// that grows or shrinks leaves no copy of its old contents in freed memory.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* block, std::size_t count) noexcept {
        OPENSSL_cleanse(block, count * sizeof(T));
        std::allocator<T>{}.deallocate(block, count);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

/// Text that is a secret (password, mnemonic, answer). Heap blocks are wiped by the
/// allocator; the short-string buffer inside the object itself, which a plain string leaves
/// behind when it is moved from or destroyed, is wiped here as well.
template <class Char>
class BasicSecretString
    : public std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>> {
  public:
    using Base = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;
    using Base::Base;
    using Base::operator=;

    BasicSecretString() noexcept = default;
    BasicSecretString(const BasicSecretString&) = default;
    BasicSecretString(BasicSecretString&& other) noexcept : Base(std::move(other)) { other.wipe(); }
    explicit BasicSecretString(std::basic_string_view<Char> text) : Base(text) {}
    BasicSecretString& operator=(const BasicSecretString& other) {
        if (this != &other) Base::operator=(other);
        return *this;
    }
    BasicSecretString& operator=(BasicSecretString&& other) noexcept {
        if (this != &other) {
            Base::operator=(std::move(other));
            other.wipe();
        }
        return *this;
    }
    ~BasicSecretString() { wipe(); }

    /// Overwrites every byte the string owns, unused capacity included, and empties it.
    void wipe() noexcept {
        OPENSSL_cleanse(this->data(), (this->capacity() + 1) * sizeof(Char));
        this->clear();
    }
    std::basic_string_view<Char> view() const noexcept { return {this->data(), this->size()}; }
};

using SecretString = BasicSecretString<char>;
using SecretU32String = BasicSecretString<char32_t>;

}  // namespace quillvex
