#include "crypto/SecureBytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillvex {
namespace {

// Key material lives in pages of its own, so that the pages can be locked in memory (never
// written to swap) and, on Linux, left out of core dumps without touching anything else. Where
// the system refuses a lock (its limit of locked memory reached) the buffer works all the same.
#if defined(_WIN32) || defined(__linux__)
std::size_t pageRounded(std::size_t size) {
#if defined(_WIN32)
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
#else
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    return (size + page - 1) / page * page;
}
#endif

std::uint8_t* allocateKeyPages(std::size_t size) {
    if (size == 0) return nullptr;
#if defined(_WIN32)
    // Windows has no way to keep a region out of a crash dump; locked, it stays out of the
    // page file.
    const std::size_t length = pageRounded(size);
    void* block = VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr) throw std::bad_alloc();
    VirtualLock(block, length);
    return static_cast<std::uint8_t*>(block);
#elif defined(__linux__)
    const std::size_t length = pageRounded(size);
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    madvise(block, length, MADV_DONTDUMP);
    mlock(block, length);
    return static_cast<std::uint8_t*>(block);  // zero-filled by the system
#else
    return new std::uint8_t[size]();
#endif
}

void freeKeyPages(std::uint8_t* data, std::size_t size) noexcept {
    if (data == nullptr) return;
#if defined(_WIN32)
    VirtualUnlock(data, pageRounded(size));
    VirtualFree(data, 0, MEM_RELEASE);
#elif defined(__linux__)
    const std::size_t length = pageRounded(size);
    munlock(data, length);
    munmap(data, length);
#else
    (void)size;
    delete[] data;
#endif
}

}  // namespace

SecureBytes::SecureBytes(std::size_t size) : data_(allocateKeyPages(size)), size_(size) {}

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
    freeKeyPages(data_, size_);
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
