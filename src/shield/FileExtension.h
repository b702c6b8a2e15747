#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillvex {

/// Extensions of everyday files; a changed file with any other extension counts towards the
/// window's extension entropy. The last entry, "rs" (Rust sources), completes the list of
/// source-code extensions.
inline constexpr std::array<std::string_view, 50> KNOWN_EXTENSIONS = {
    "txt",        "yaml", "lock",   "json",  "png",   "jpg",    "jpeg", "gif",   "pdf",
    "md",         "git",  "html",   "css",   "js",    "ts",     "xml",  "csv",   "mp3",
    "mp4",        "zip",  "tar",    "gz",    "dmg",   "exe",    "app",  "class", "gradle",
    "properties", "iml",  "kt",     "java",  "swift", "h",      "m",    "cpp",   "c",
    "py",         "sh",   "config", "log",   "db",    "sqlite", "svg",  "ico",   "webmanifest",
    "toml",       "ini",  "cfg",    "plist", "rs"};

/// The platform's folder separator, the only one the extension rule honours.
inline constexpr char kFolderSeparator =
    static_cast<char>(std::filesystem::path::preferred_separator);

/// Lower-case text after the last "." of `path`; empty when there is no ".", when it is the
/// last character, or when it sits in a folder name (before the last `separator`).
std::string extensionOf(std::string_view path, char separator = kFolderSeparator);

/// True when `path` has an extension and it is not one of `KNOWN_EXTENSIONS`.
bool hasUnknownExtension(std::string_view path, char separator = kFolderSeparator);

/// The path as UTF-8 text, the form the extension rule reads.
std::string pathText(const std::filesystem::path& path);

}  // namespace quillvex
