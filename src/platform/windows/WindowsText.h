#pragma once

#include <string>
#include <string_view>

namespace quillvex {

/// Conversions between the program's UTF-8 texts and the UTF-16 texts of the Windows API,
/// and readable system error messages. Windows only.
class WindowsText {
  public:
    static std::wstring wide(std::string_view text);
    static std::string narrow(std::wstring_view text);
    /// `what` + ": " + the system's message for `code` (its number when there is none).
    static std::string systemMessage(const std::string& what, unsigned long code);
};

}  // namespace quillvex
