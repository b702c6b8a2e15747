#pragma once

#include <QString>
#include <string>

namespace quillvex {

/// Qt strings of the application's texts, which are UTF-8 throughout (the text headers and
/// what the core returns).
inline QString qs(const char* text) {
    return QString::fromUtf8(text);
}
inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace quillvex
