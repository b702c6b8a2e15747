/*
 * Prepares an empty, writable folder for a drive and keeps a descriptor to it that was opened
 * before the mount. Once the drive is mounted, the path leads to the drive, but the descriptor
 * still names the covered folder, so lockBeneath() and remove() change mode and flag through it.
 * Construction must therefore come before the mount and lockBeneath() after it. remove() deletes
 * by path and needs the drive to be off again.
 */
#include "platform/linux/FuseMountPoint.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>
#include <string>

namespace quillvex {
namespace {

constexpr mode_t kWritable = S_IRWXU;
// Reading and searching stay allowed, so openFolder() can open the folder again at the next mount;
// without the write bit the owner can create, rename or delete nothing in it.
constexpr mode_t kLocked = S_IRUSR | S_IXUSR;

std::string folderName(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// Only root (CAP_LINUX_IMMUTABLE) may set the flag, and only where the file system keeps it;
// elsewhere the mode alone keeps the owner out, which is all it has to do then.
void setImmutable(int folder, bool on) noexcept {
    int flags = 0;
    // The present flags are read first so that the folder's other attributes survive the change.
    if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) return;
    const int wanted = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (wanted != flags) (void)ioctl(folder, FS_IOC_SETFLAGS, &wanted);
}

int openFolder(const std::filesystem::path& folder) {
    // A symbolic link as last component is refused, so a lock or unlock cannot land on its target;
    // programs started by this process do not inherit the descriptor.
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void unlock(const std::filesystem::path& folder) noexcept {
    const int fd = openFolder(folder);
    if (fd < 0) return;
    // The flag goes before the mode, since the kernel refuses chmod on an immutable folder.
    setImmutable(fd, false);
    (void)fchmod(fd, kWritable);
    close(fd);
}

std::filesystem::path asideName(const std::filesystem::path& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
    const auto base = folder.filename().string() + ".left-" + stamp;
    auto aside = folder.parent_path() / base;
    std::error_code error;
    // Two moves within one second would share a stamp, so the second gets "-2", the next "-3". A
    // failing lookup counts as a free name and ends the search.
    for (int n = 2; std::filesystem::exists(aside, error); ++n) {
        aside = folder.parent_path() / (base + "-" + std::to_string(n));
    }
    return aside;
}

}  // namespace

FuseMountPoint::FuseMountPoint(std::filesystem::path folder) : folder_(std::move(folder)) {
    // Comes first because an immutable folder cannot be renamed.
    unlock(folder_);
    std::error_code error;
    if (std::filesystem::is_directory(folder_, error) &&
        !std::filesystem::is_empty(folder_, error)) {
        // Written while no drive was there: kept, but never mixed into the vault's drive nor
        // a reason to refuse the unlock.
        const auto aside = asideName(folder_);
        std::filesystem::rename(folder_, aside, error);
        if (error) {
            throw std::runtime_error("The mount point " + folderName(folder_) +
                                     " holds files and cannot be moved aside to " +
                                     folderName(aside) + ": " + error.message());
        }
        movedAside_ = aside;
    }
    // This also succeeds for a folder that exists already, so emptiness is tested again: a program
    // may have written there since the first look.
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_, error) ||
        !std::filesystem::is_empty(folder_, error)) {
        throw std::runtime_error("The mount point " + folderName(folder_) +
                                 " cannot be created as an empty folder" +
                                 (error ? ": " + error.message() : std::string()));
    }
    beneath_ = openFolder(folder_);
    if (beneath_ < 0) {
        throw std::runtime_error("The mount point " + folderName(folder_) + " cannot be opened");
    }
    (void)fchmod(beneath_, kWritable);
}

FuseMountPoint::~FuseMountPoint() {
    // Closing changes neither mode nor flag, so a lock outlives this object until unlock() runs
    // for the next mount.
    if (beneath_ >= 0) close(beneath_);
}

void FuseMountPoint::lockBeneath() noexcept {
    if (beneath_ < 0) return;
    (void)fchmod(beneath_, kLocked);
    // Set last: once it is on, the mode could no longer be changed.
    setImmutable(beneath_, true);
}

void FuseMountPoint::remove() noexcept {
    if (beneath_ >= 0) {
        setImmutable(beneath_, false);
        (void)fchmod(beneath_, kWritable);
    }
    std::error_code ignored;
    std::filesystem::remove(folder_, ignored);  // only an empty folder goes
}

}  // namespace quillvex

#endif  // _WIN32
