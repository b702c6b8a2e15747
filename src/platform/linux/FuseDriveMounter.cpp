#include "platform/linux/FuseDriveMounter.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/linux/FuseMountTable.h"
#include "platform/linux/FuseRcloneRemote.h"
#include "platform/linux/FuseVfsCache.h"
#include "platform/linux/PosixProcessSpawner.h"

namespace quillvex {
namespace {

constexpr auto kReadyPollInterval = std::chrono::milliseconds(50);
constexpr auto kUploadPollInterval = std::chrono::milliseconds(100);
constexpr const char* kVolumeName = "Quillvex";
constexpr const char* kLogFileName = "rclone.log";
constexpr const char* kWriteBack = "2s";

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

std::string seconds(std::chrono::milliseconds duration) {
    std::ostringstream text;
    text << std::setprecision(3) << static_cast<double>(duration.count()) / 1000.0;
    return text.str();
}

// The last line rclone logged, which names the reason when it gave up.
std::string lastLogLine(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// A folder that holds plain file contents must belong to this user and admit no one else.
void makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        chmod(folder.c_str(), S_IRWXU) != 0) {
        throw std::runtime_error("The cache folder " + quoted(folder) +
                                 " cannot be made private to this user");
    }
}

}  // namespace

FuseDriveMounter::Options FuseDriveMounter::defaultOptions() {
    Options options;
    if (const char* root = std::getenv("QUILLVEX_MOUNT_ROOT"); root && *root) {
        options.mountRoot = root;
    } else {
        const char* home = std::getenv("HOME");
        options.mountRoot = std::filesystem::path(home && *home ? home : "/") / "Quillvex";
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        options.cacheRoot = std::filesystem::path(runtime) / "quillvex";
    } else {
        options.cacheRoot =
            std::filesystem::temp_directory_path() / ("quillvex-" + std::to_string(geteuid()));
    }
    return options;
}

FuseDriveMounter::FuseDriveMounter(std::shared_ptr<ProcessRunner> runner, Options options)
    : runner_(std::move(runner)), options_(std::move(options)) {}

FuseDriveMounter::~FuseDriveMounter() {
    std::lock_guard lock(mutex_);
    if (active_) {
        release(*active_, true);
    }
}

std::filesystem::path FuseDriveMounter::mountPointFor(const DriveLetter& drive) const {
    return options_.mountRoot / drive.bare();
}

bool FuseDriveMounter::isWinFspInstalled() {
    const int device = open(options_.fuseDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (device < 0) {
        return false;
    }
    close(device);
    try {
        PosixProcessSpawner::resolveExecutable(options_.fusermount);
        return true;
    } catch (const ProcessStartError&) {
        return false;
    }
}

std::filesystem::path FuseDriveMounter::ensureRclone() {
    try {
        return PosixProcessSpawner::resolveExecutable(options_.rclone);
    } catch (const ProcessStartError&) {
        throw std::runtime_error("rclone was not found (looked for \"" + options_.rclone +
                                 "\"); install the rclone package to mount the vault");
    }
}

void FuseDriveMounter::mount(const DriveLetter& drive, std::uint16_t port,
                             const std::filesystem::path& rclone) {
    std::lock_guard lock(mutex_);
    if (active_) {
        release(*active_, true);
        active_.reset();
    }
    ActiveMount next;
    next.mountPoint = mountPointFor(drive);
    clearStaleMount(next.mountPoint);
    prepareMountPoint(next.mountPoint);
    try {
        next.cacheFolder = prepareCacheFolder(drive);
        next.remotePort = FuseRcloneRemote::pickFreePort();
        // "writes" caching lets programs append to, reopen and rename files. Uploads wait a
        // moment after a file is closed: an editor saves by writing a temporary file and
        // renaming it over the original, and a rename that meets the temporary file's upload
        // in flight loses the new content in this rclone; queued uploads are renamed with it.
        next.rclone =
            runner_->start({rclone.string(),
                            {"mount", ":webdav:", next.mountPoint.string(), "--webdav-url",
                             "http://localhost:" + std::to_string(port), "--vfs-cache-mode",
                             "writes", "--vfs-write-back", kWriteBack, "--network-mode=false",
                             "--volname", kVolumeName, "--cache-dir", next.cacheFolder.string(),
                             "--log-file", (next.cacheFolder / kLogFileName).string(), "--rc",
                             "--rc-addr", "127.0.0.1:" + std::to_string(next.remotePort)}});
        waitUntilAnswering(next);
    } catch (...) {
        release(next, false);  // never answered, so nothing was written through it
        throw;
    }
    active_ = std::move(next);
}

void FuseDriveMounter::unmount(const DriveLetter& drive) noexcept {
    std::lock_guard lock(mutex_);
    if (active_) {
        release(*active_, true);
        active_.reset();
    }
    // A mount of this drive whose rclone died (a crashed run) would keep the folder unusable.
    try {
        const auto mountPoint = mountPointFor(drive);
        if (FuseMountTable::isMounted(mountPoint, options_.mountTable) &&
            !FuseMountTable::isAnswering(mountPoint, options_.mountTable)) {
            detach(mountPoint);
        }
    } catch (...) {
        // Nothing else to release.
    }
}

void FuseDriveMounter::release(ActiveMount& mount, bool awaitUploads) noexcept {
    if (mount.rclone && mount.rclone->isRunning()) {
        if (awaitUploads && !waitForUploads(mount)) {
            std::cout << "Drive unmount: rclone did not upload every file in time" << std::endl;
        }
        mount.rclone->terminate();
    }
    mount.rclone.reset();
    detach(mount.mountPoint);
    std::error_code ignored;
    if (!mount.cacheFolder.empty()) {
        std::filesystem::remove_all(mount.cacheFolder, ignored);
    }
    std::filesystem::remove(mount.mountPoint, ignored);  // only an empty folder goes
}

bool FuseDriveMounter::waitForUploads(ActiveMount& mount) const {
    // Ending rclone while files wait in its cache would lose them. Its queue misses files
    // that are open or whose release is still on its way; the cache's own records do not.
    const FuseRcloneRemote remote(mount.remotePort);
    const auto deadline = std::chrono::steady_clock::now() + options_.uploadTimeout;
    for (;;) {
        const auto pending = remote.pendingUploads().value_or(0) +
                             static_cast<std::int64_t>(FuseVfsCache::dirtyFiles(mount.cacheFolder));
        if (pending == 0) {
            return true;
        }
        if (!mount.rclone->isRunning() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kUploadPollInterval);
    }
}

void FuseDriveMounter::detach(const std::filesystem::path& mountPoint) noexcept {
    try {
        if (!FuseMountTable::isMounted(mountPoint, options_.mountTable)) {
            return;
        }
        runner_->run({options_.fusermount, {"-u", mountPoint.string()}});
        if (FuseMountTable::isMounted(mountPoint, options_.mountTable)) {
            // Busy (a program still has a file open there): detach now, free when closed.
            runner_->run({options_.fusermount, {"-u", "-z", mountPoint.string()}});
        }
    } catch (...) {
        // fusermount3 missing or failing leaves the mount; the next mount reports it.
    }
}

void FuseDriveMounter::clearStaleMount(const std::filesystem::path& mountPoint) {
    if (!FuseMountTable::isMounted(mountPoint, options_.mountTable)) {
        return;
    }
    if (FuseMountTable::isAnswering(mountPoint, options_.mountTable)) {
        throw std::runtime_error("The mount point " + quoted(mountPoint) +
                                 " is already in use by another mount");
    }
    detach(mountPoint);
    if (FuseMountTable::isMounted(mountPoint, options_.mountTable)) {
        throw std::runtime_error("The mount point " + quoted(mountPoint) +
                                 " holds a dead mount that could not be released");
    }
}

void FuseDriveMounter::prepareMountPoint(const std::filesystem::path& mountPoint) {
    std::error_code error;
    std::filesystem::create_directories(mountPoint, error);
    if (error || !std::filesystem::is_directory(mountPoint, error)) {
        throw std::runtime_error("The mount point " + quoted(mountPoint) +
                                 " cannot be created as a folder" +
                                 (error ? ": " + error.message() : std::string()));
    }
    if (!std::filesystem::is_empty(mountPoint, error) || error) {
        throw std::runtime_error("The mount point " + quoted(mountPoint) +
                                 " is not empty; the vault is never mounted over other files");
    }
}

std::filesystem::path FuseDriveMounter::prepareCacheFolder(const DriveLetter& drive) const {
    makePrivateFolder(options_.cacheRoot);
    const auto folder = options_.cacheRoot / ("vfs-" + drive.bare());
    // What a crashed run left here is plain file content of some vault: it must not linger,
    // nor be uploaded into whichever vault is mounted now.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    makePrivateFolder(folder);
    return folder;
}

void FuseDriveMounter::waitUntilAnswering(ActiveMount& mount) const {
    const auto deadline = std::chrono::steady_clock::now() + options_.readyTimeout;
    for (;;) {
        if (FuseMountTable::isAnswering(mount.mountPoint, options_.mountTable)) {
            return;
        }
        if (!mount.rclone->isRunning()) {
            const auto reason = lastLogLine(mount.cacheFolder / kLogFileName);
            throw std::runtime_error("rclone ended before the drive appeared at " +
                                     quoted(mount.mountPoint) +
                                     (reason.empty() ? std::string() : ": " + reason));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("The drive did not appear at " + quoted(mount.mountPoint) +
                                     " within " + seconds(options_.readyTimeout) + " seconds");
        }
        std::this_thread::sleep_for(kReadyPollInterval);
    }
}

std::shared_ptr<DriveMounter> makeDriveMounter(std::shared_ptr<ProcessRunner> runner) {
    return std::make_shared<FuseDriveMounter>(std::move(runner),
                                              FuseDriveMounter::defaultOptions());
}

}  // namespace quillvex

#endif  // _WIN32
