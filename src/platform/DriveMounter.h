#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProcessRunner.h"
#include "platform/RcloneLogin.h"

namespace quillvex {

/// A drive letter as the profile stores it: one ASCII letter and a colon ("Z:").
///
/// Drive letters reach command lines run by cmd.exe and PowerShell scripts and name a folder
/// on Linux, so anything else is refused before it gets there.
class DriveLetter {
  public:
    /// Throws std::runtime_error naming the text when it is not a letter and a colon.
    static DriveLetter parse(std::string_view text);

    /// As written, with its colon: "Z:".
    const std::string& text() const { return text_; }
    /// Without the colon: "Z".
    std::string bare() const { return text_.substr(0, 1); }

    bool operator==(const DriveLetter&) const = default;

  private:
    explicit DriveLetter(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

/// A file the drive took from a program but never handed to the server.
struct HeldWrite {
    /// Inside the drive, with "/" between folders ("docs/a.txt").
    std::string path;
    /// Where the drive keeps its content until unmount().
    std::filesystem::path content;
    bool operator==(const HeldWrite&) const = default;
};

/// Files written through the drive that could not be handed to the server. The drive stays
/// mounted, so the files stay usable and saving can be tried again.
class UnsavedWritesError : public std::runtime_error {
  public:
    explicit UnsavedWritesError(std::vector<std::string> files);
    /// Paths inside the drive, with "/" between folders.
    const std::vector<std::string>& files() const { return files_; }

  private:
    std::vector<std::string> files_;
};

/// Files with changes that a program still holds open on the drive: the drive hands a file to
/// the server only once it is closed.
class OpenFilesError : public UnsavedWritesError {
  public:
    explicit OpenFilesError(std::vector<std::string> files);
};

/// Whether a file still open on the drive holds nothing the vault lacks, so that it need not
/// hold up saving.
using UnchangedCheck = std::function<bool(const HeldWrite& file)>;

/// Told the number of files still waiting to be saved, whenever it changes.
using SaveProgress = std::function<void(std::size_t pendingFiles)>;

/// Shows the WebDAV share of a running vault server as a drive, through rclone and the
/// platform's user-space file-system driver (WinFsp on Windows, FUSE on Linux).
///
/// The mounter owns the rclone process that its last mount started, and ends only that one
/// (plus what the Windows plan prescribes).
class DriveMounter {
  public:
    virtual ~DriveMounter() = default;

    /// Whether the file-system driver that mounting needs is there and usable.
    virtual bool isWinFspInstalled() = 0;
    /// The full path of the rclone executable, fetched first where the platform does that.
    virtual std::filesystem::path ensureRclone() = 0;
    /// Ends the rclone of an earlier mount, removes a stale mount of `drive`, starts rclone on
    /// `rclone` for `server` (its numeric address, its login in rclone's environment), and
    /// returns once the drive is there. Throws when rclone cannot be started or the drive does
    /// not appear.
    virtual void mount(const DriveLetter& drive, const DriveServer& server,
                       const std::filesystem::path& rclone) = 0;
    /// Returns once every write the drive still holds in its cache has reached the server,
    /// telling `progress` how many files wait. Throws UnsavedWritesError when they stop
    /// getting there, OpenFilesError when what is left are files still open with changes
    /// (those that `unchanged` passes do not count); the drive stays mounted either way.
    /// Nothing to do where the drive keeps no cache.
    virtual void saveWrites(const SaveProgress& progress, const UnchangedCheck& unchanged = {}) {
        (void)progress;
        (void)unchanged;
    }
    /// Ends our rclone at once and removes every trace of the drive, its cache included:
    /// writes not yet saved are dropped. Never throws.
    virtual void unmount(const DriveLetter& drive) noexcept = 0;
    /// What the last mount has to tell the user (files moved out of the way of the drive),
    /// handed out once; none otherwise.
    virtual std::optional<std::string> takeMountNotice() { return std::nullopt; }
    /// Whether the drive of the last mount went away without an unmount (rclone ended, the
    /// mount was released from outside). Never blocks for long.
    virtual bool isDriveLost() { return false; }
    /// For a drive that went away: ends what is left of it, so that its cache changes no
    /// more, and lists the files that cache still holds. They stay until unmount(). None
    /// where the drive keeps no cache.
    virtual std::vector<HeldWrite> heldWrites() { return {}; }
};

/// Removes the drive caches that runs of this program which ended abnormally left behind
/// (plain file contents); those of running mounts stay. Never throws.
void sweepAbandonedDriveCaches() noexcept;

/// The mounter of the platform this program was built for, running its children on `runner`.
std::shared_ptr<DriveMounter> makeDriveMounter(std::shared_ptr<ProcessRunner> runner);

}  // namespace quillvex
