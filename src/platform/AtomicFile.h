#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillvex {

enum class AtomicFileMode {
    kDefault,    // the usual permissions for new files (umask applies)
    kOwnerOnly,  // readable and writable by the owner only
};

/// Replaces `target` with `content` so that a crash at any moment leaves either the old or the
/// new file, never a torn one: the bytes go to a unique temporary file in the same folder,
/// are flushed to disk, and the temporary file is renamed over the target; the folder is then
/// flushed so the rename itself survives a power loss. On failure the temporary file is
/// removed and the error (naming the target) is thrown; the target is untouched.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         AtomicFileMode mode = AtomicFileMode::kDefault);
void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFileMode mode = AtomicFileMode::kDefault);

}  // namespace quillvex
