/*
 * Reads, writes and deletes string values in the current user's Run key, each operation opening
 * the key for itself and closing it on return or exception. Names and data are converted to wide
 * text on the way in and back to narrow text on the way out. Registry failures become exceptions
 * with the system's message, except that reading a value that does not exist gives no result.
 * Outside Windows all three operations throw.
 */
#include "platform/windows/RegistryRunAtStartupStore.h"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/WindowsText.h"
#endif

namespace quillvex {

#ifdef _WIN32
namespace {

// Registry functions return their error code directly, so the status is passed in rather than
// taken from GetLastError.
[[noreturn]] void fail(const char* what, LSTATUS status) {
    throw std::runtime_error(WindowsText::systemMessage(what, static_cast<unsigned long>(status)));
}

std::wstring wide(std::string_view text) {
    return WindowsText::wide(text);
}

/// The Run key, opened with full access and closed when the object goes.
class RunKey {
  public:
    RunKey() {
        const LSTATUS status =
            RegOpenKeyExW(HKEY_CURRENT_USER, wide(RegistryRunAtStartupStore::kRunKey).c_str(), 0,
                          KEY_ALL_ACCESS, &key_);
        // Throwing from the constructor means the destructor never runs, so a key that failed to
        // open is not closed.
        if (status != ERROR_SUCCESS) fail("Cannot open the Run key", status);
    }
    ~RunKey() { RegCloseKey(key_); }
    // A copy would close the same handle twice.
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::string> RegistryRunAtStartupStore::command(std::string_view name) {
    RunKey key;
    const std::wstring valueName = wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and learns only the type and the size in bytes.
    LSTATUS status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) fail("Cannot read the Run value", status);
    // Only a string value launches a program; anything else is not our entry.
    if (type != REG_SZ) return std::string();
    // A stored string may lack its terminator, and the extra character leaves room to spare. For
    // "abc" with its terminator, size is 8, so the buffer holds 8 / 2 + 1 = 5 characters.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    // Goes in as the buffer's capacity in bytes and comes back as the number of bytes read.
    DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (status != ERROR_SUCCESS) fail("Cannot read the Run value", status);
    // Cuts the buffer to what was read, 8 / 2 = 4 characters for "abc", after which the loop drops
    // the terminator and leaves 3.
    data.resize(bytes / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return WindowsText::narrow(data);
}

void RegistryRunAtStartupStore::write(std::string_view name, std::string_view program) {
    RunKey key;
    const std::wstring data = wide(program);
    // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8. A value of
    // the same name is replaced.
    const LSTATUS status = RegSetValueExW(key.get(), wide(name).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(data.c_str()),
                                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) fail("Cannot write the Run value", status);
}

void RegistryRunAtStartupStore::remove(std::string_view name) {
    RunKey key;
    const LSTATUS status = RegDeleteValueW(key.get(), wide(name).c_str());
    // A value that does not exist is reported as a failure too.
    if (status != ERROR_SUCCESS) fail("Cannot delete the Run value", status);
}

#else

// The registry exists only on Windows; elsewhere the XDG autostart store takes its place and
// this one refuses plainly rather than pretending.
std::optional<std::string> RegistryRunAtStartupStore::command(std::string_view) {
    throw std::runtime_error("The Windows registry is not available on this platform");
}
void RegistryRunAtStartupStore::write(std::string_view, std::string_view) {
    throw std::runtime_error("The Windows registry is not available on this platform");
}
void RegistryRunAtStartupStore::remove(std::string_view) {
    throw std::runtime_error("The Windows registry is not available on this platform");
}

#endif

}  // namespace quillvex
