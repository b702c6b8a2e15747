/*
 * Decides from a path's text whether its extension is outside the known list. hasUnknownExtension
 * relies on extensionOf for a lower-cased extension, and pathText supplies the UTF-8 input.
 */
#include "shield/FileExtension.h"

#include <algorithm>

namespace quillvex {

std::string extensionOf(std::string_view path, char separator) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == path.size()) return {};
    const auto folderEnd = path.rfind(separator);
    // With '/' as separator, "/v1.2/readme" has its last dot in a folder name and yields nothing,
    // while "/x/.git" yields "git".
    if (folderEnd != std::string_view::npos && dot < folderEnd) return {};
    std::string extension(path.substr(dot + 1));
    // ASCII folding only: no known extension has other letters, so any other text is
    // unknown whatever its case.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return extension;
}

bool hasUnknownExtension(std::string_view path, char separator) {
    const auto extension = extensionOf(path, separator);
    // A path without an extension is not counted as unknown.
    return !extension.empty() && std::find(KNOWN_EXTENSIONS.begin(), KNOWN_EXTENSIONS.end(),
                                           extension) == KNOWN_EXTENSIONS.end();
}

std::string pathText(const std::filesystem::path& path) {
    const auto text = path.u8string();
    // u8string yields char8_t elements, so they are copied one by one into a char string.
    return std::string(text.begin(), text.end());
}

}  // namespace quillvex
