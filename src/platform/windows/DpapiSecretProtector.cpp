/*
 * Turns secrets into storable text and back by way of Windows data protection. Protecting encrypts
 * the secret and passes the blob to wrap, which adds the prefix and base64; unprotecting runs
 * unwrap first and hands Windows only a blob that passed its checks. The text format works on
 * every platform, while the encryption calls throw outside Windows.
 */
#include "platform/windows/DpapiSecretProtector.h"

#include <stdexcept>

#include "crypto/Base64.h"

#ifdef _WIN32
// clang-format off: windows.h first, the headers after it rely on its definitions.
#include <windows.h>
// clang-format on
#include <dpapi.h>

#include "platform/windows/WindowsText.h"
#endif

namespace quillvex {

std::string DpapiSecretProtector::wrap(const Bytes& blob) {
    return std::string(kPrefix) + base64::encode(blob);
}

Bytes DpapiSecretProtector::unwrap(std::string_view protectedText) {
    // The prefix is checked before decoding, so text of another kind gets its own message instead
    // of being reported as damaged.
    if (!protectedText.starts_with(kPrefix)) {
        throw std::runtime_error(
            "The protected value was not protected by Windows data protection");
    }
    Bytes blob;
    try {
        blob = base64::decode(protectedText.substr(kPrefix.size()));
    } catch (const std::exception&) {
        throw std::runtime_error("The protected value is damaged: its data is not base64");
    }
    // Text that decodes to no bytes is refused here, before Windows is asked.
    if (blob.empty()) throw std::runtime_error("The protected value is damaged: it is empty");
    return blob;
}

#ifdef _WIN32

namespace {

/// Output of CryptProtectData / CryptUnprotectData: wiped and freed with LocalFree.
class DataBlob {
  public:
    DataBlob() = default;
    // The buffer is wiped while it is still owned, because it may hold the plain secret.
    // SecureZeroMemory is used since a compiler may drop an ordinary clear just before a free.
    // After a call that produced no buffer the pointer is still null and nothing happens.
    ~DataBlob() {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    // A copy would free the same buffer twice.
    DataBlob(const DataBlob&) = delete;
    DataBlob& operator=(const DataBlob&) = delete;

    DATA_BLOB blob{};
};

// The result borrows the caller's bytes, which must outlive the Windows call. The cast is needed
// because DATA_BLOB has no const pointer, though the calls only read their input.
DATA_BLOB input(const std::uint8_t* data, std::size_t size) {
    return {static_cast<DWORD>(size), const_cast<BYTE*>(data)};
}

}  // namespace

std::string DpapiSecretProtector::protect(std::string_view secret) {
    DATA_BLOB in = input(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size());
    DataBlob out;
    // With the user interface forbidden, a call that would need a prompt fails instead of waiting
    // for an answer.
    if (!CryptProtectData(&in, L"Quillvex", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        throw std::runtime_error(
            WindowsText::systemMessage("Windows could not protect the secret", GetLastError()));
    }
    return wrap(Bytes(out.blob.pbData, out.blob.pbData + out.blob.cbData));
}

SecureBytes DpapiSecretProtector::unprotect(std::string_view protectedText) {
    const Bytes blob = unwrap(protectedText);
    DATA_BLOB in = input(blob.data(), blob.size());
    DataBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        throw std::runtime_error(WindowsText::systemMessage(
            "Windows could not unprotect the secret (another user or machine?)", GetLastError()));
    }
    // The result is built before the destructor of out wipes and frees the Windows buffer.
    return SecureBytes(out.blob.pbData, out.blob.cbData);
}

// DPAPI keeps its keys in the user's profile; the configuration folder holds nothing of it.
std::shared_ptr<SecretProtector> makeSecretProtector(const std::filesystem::path&) {
    return std::make_shared<DpapiSecretProtector>();
}

#else

std::string DpapiSecretProtector::protect(std::string_view) {
    throw std::runtime_error("Windows data protection is not available on this platform");
}

SecureBytes DpapiSecretProtector::unprotect(std::string_view) {
    throw std::runtime_error("Windows data protection is not available on this platform");
}

#endif

}  // namespace quillvex
