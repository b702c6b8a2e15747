#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DriveMounter.h"
#include "platform/ProcessRunner.h"

namespace quillvex {

/// Mounting on Windows: rclone maps the share to a drive letter through WinFsp, and the
/// drive gets its icon in the registry. Every step is a child process from
/// WindowsDriveMounterCommands; apart from starting rclone, their failures are ignored and
/// the sequence goes on.
class WindowsDriveMounter : public DriveMounter {
  public:
    struct Options {
        /// Where rclone.exe is kept (the user's application support folder).
        std::filesystem::path appSupportFolder;
        /// The SystemRoot variable; none when it is unset.
        std::optional<std::string> systemRoot;
        /// The rclone release archive and its pinned SHA-256 (lower-case hex). A downloaded
        /// archive is used only when it matches; with no digest configured none is used.
        std::string rcloneArchiveUrl;
        std::string rcloneArchiveSha256;
        /// Folder of the Windows WebDAV client's cache, removed at unmount.
        std::filesystem::path webDavCacheFolder;
        /// Time given to rclone to map the drive before the icon is written.
        std::chrono::milliseconds settleDelay{1500};
        /// How the mounter waits; replaceable so the plan can be observed without waiting.
        std::function<void(std::chrono::milliseconds)> pause;
    };

    /// The built-in values (the download address, the cache folder, the delay); the digest
    /// and the folders are the caller's.
    static Options defaultOptions();

    WindowsDriveMounter(std::shared_ptr<ProcessRunner> runner, Options options);

    bool isWinFspInstalled() override;
    /// rclone.exe in the application support folder, downloaded and checked first when it
    /// is missing. Throws when a downloaded archive does not match the pinned digest.
    std::filesystem::path ensureRclone() override;
    void mount(const DriveLetter& drive, const DriveServer& server,
               const std::filesystem::path& rclone) override;
    void unmount(const DriveLetter& drive) noexcept override;

  private:
    void runIgnoringFailure(const ProcessCommand& command) noexcept;
    void endOwnRclone() noexcept;
    void verifyArchive(const std::filesystem::path& archive) const;

    std::shared_ptr<ProcessRunner> runner_;
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<ProcessHandle> rclone_;
};

}  // namespace quillvex
