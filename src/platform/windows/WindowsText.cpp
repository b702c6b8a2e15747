/*
 * Converts between the UTF-8 used by the program and the UTF-16 of Windows, and words system error
 * codes as readable messages.
 */
#include "platform/windows/WindowsText.h"

#ifdef _WIN32
#include <windows.h>

namespace quillvex {

std::wstring WindowsText::wide(std::string_view text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures. As the size is passed explicitly, the text needs no terminator
    // and none is counted: a two-byte "é" gives length 1.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string WindowsText::narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

std::string WindowsText::systemMessage(const std::string& what, unsigned long code) {
    wchar_t* buffer = nullptr;
    // FormatMessageW allocates the text itself and stores its address in buffer, hence the cast.
    // Inserts are ignored because no arguments are supplied for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code without a system text still gives something to report, such as "error 1234".
    std::string message =
        length ? narrow(std::wstring_view(buffer, length)) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
    // denied", which fits inside a longer sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return what + ": " + message;
}

}  // namespace quillvex

#endif  // _WIN32
