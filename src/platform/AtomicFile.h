#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileOperations.h"
#include "platform/NewFile.h"

namespace quillvex {

/// Replaces a file so that a crash at any moment leaves either the old or the new file, never
/// a torn one: the bytes go to a unique temporary file in the same folder ("." + name +
/// ".tmp-" + six random characters), are flushed to disk, and the temporary file is renamed
/// over the target; the folder is then flushed so the rename itself survives a power loss.
/// On failure the temporary file is removed and the error (naming the target) is thrown; the
/// target is untouched.
///
/// The class writes in pieces (for example while streaming a copy); writeFileAtomically
/// writes one buffer. Every change goes through `files` (the operating system's unless a test
/// records them), which must outlive the object.
class AtomicFile {
  public:
    /// Creates the temporary file beside `target`; the folder must exist.
    explicit AtomicFile(std::filesystem::path target,
                        AtomicFileMode mode = AtomicFileMode::kDefault,
                        FileOperations& files = systemFileOperations());
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    /// Deletes the temporary file unless commit() succeeded.
    ~AtomicFile();

    void write(std::span<const std::uint8_t> bytes);
    /// Flushes, renames over the target and flushes the folder.
    void commit();

    /// Whether `name` has the form of this class's temporary files, so that a start-up
    /// clean-up can delete what a crash left behind.
    static bool isTemporaryName(std::string_view name);

  private:
    FileOperations& files_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         AtomicFileMode mode = AtomicFileMode::kDefault,
                         FileOperations& files = systemFileOperations());
void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFileMode mode = AtomicFileMode::kDefault);

/// Makes `folder` (and missing parents) when it does not exist, the folder itself readable by
/// the owner only whatever the umask. An existing folder is left as it is.
void createOwnerOnlyFolder(const std::filesystem::path& folder);

}  // namespace quillvex
