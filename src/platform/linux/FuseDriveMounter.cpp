#include "platform/linux/FuseDriveMounter.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/linux/FuseMountTable.h"
#include "platform/linux/FuseVfsCache.h"
#include "platform/linux/PosixProcessSpawner.h"

namespace quillvex {
namespace {

constexpr auto kReadyPollInterval = std::chrono::milliseconds(50);
constexpr auto kUploadPollInterval = std::chrono::milliseconds(100);
constexpr const char* kVolumeName = "Quillvex";
constexpr const char* kLogFileName = "rclone.log";
constexpr const char* kCoverLogFileName = "cover.log";
constexpr const char* kCoverCacheFolder = "cover";
constexpr const char* kRemotePasswordFile = "rc.htpasswd";
constexpr const char* kSharedMemory = "/dev/shm";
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

}  // namespace

FuseDriveMounter::Options FuseDriveMounter::defaultOptions() {
    Options options;
    if (const char* root = std::getenv("QUILLVEX_MOUNT_ROOT"); root && *root) {
        options.mountRoot = root;
    } else {
        const char* home = std::getenv("HOME");
        options.mountRoot = std::filesystem::path(home && *home ? home : "/") / "Quillvex";
    }
    std::error_code error;
    const auto userFolder = "quillvex-" + std::to_string(geteuid());
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        options.cacheRoot = std::filesystem::path(runtime) / "quillvex";
    } else if (std::filesystem::is_directory(kSharedMemory, error)) {
        options.cacheRoot = std::filesystem::path(kSharedMemory) / userFolder;
    } else {
        options.cacheRoot = std::filesystem::temp_directory_path() / userFolder;
    }
    return options;
}

FuseDriveMounter::FuseDriveMounter(std::shared_ptr<ProcessRunner> runner, Options options)
    : runner_(std::move(runner)), options_(std::move(options)) {
    FuseCacheFolder::sweepAbandoned(options_.cacheRoot);
}

FuseDriveMounter::~FuseDriveMounter() {
    std::lock_guard lock(mutex_);
    if (active_) {
        // The program ends without a lock: still save what can be saved.
        try {
            saveActive({});
            active_->saved = true;
        } catch (...) {
            // Ending regardless; what could not be stored goes with the cache.
        }
        release(*active_);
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

void FuseDriveMounter::mount(const DriveLetter& drive, const DriveServer& server,
                             const std::filesystem::path& rclone) {
    std::lock_guard lock(mutex_);
    if (active_) {
        // A mount replaced while files wait in its cache would lose them.
        saveActive({});
        active_->saved = true;
        release(*active_);
        active_.reset();
    }
    ActiveMount next;
    next.mountPoint = mountPointFor(drive);
    next.program = rclone;
    next.server = server;
    clearStaleMount(next.mountPoint);
    next.folder = std::make_unique<FuseMountPoint>(next.mountPoint);
    notice_.reset();
    if (const auto& aside = next.folder->movedAside()) {
        notice_ = "The mount point " + quoted(next.mountPoint) +
                  " held files written while the drive was not there; they were moved to " +
                  quoted(*aside) + ".";
        std::cout << *notice_ << std::endl;
    }
    try {
        next.cache = std::make_unique<FuseCacheFolder>(options_.cacheRoot, drive.bare());
        next.remote = FuseRcloneRemote::create();
        next.remote->writePasswordFile(next.cache->path() / kRemotePasswordFile);
        next.rclone = runner_->start(rcloneCommand(next));
        waitUntilAnswering(next);
    } catch (...) {
        next.saved = true;  // never answered, so nothing was written through it
        release(next);
        throw;
    }
    next.folder->lockBeneath();
    active_ = std::move(next);
}

ProcessCommand FuseDriveMounter::rcloneCommand(const ActiveMount& mount) const {
    const auto& cache = mount.cache->path();
    // "writes" caching lets programs append to, reopen and rename files. Uploads wait a
    // moment after a file is closed: an editor saves by writing a temporary file and
    // renaming it over the original, and a rename that meets the temporary file's upload
    // in flight loses the new content in this rclone; queued uploads are renamed with it.
    ProcessCommand command{mount.program.string(),
                           {"mount",
                            ":webdav:",
                            mount.mountPoint.string(),
                            "--webdav-url",
                            mount.server.url(),
                            "--vfs-cache-mode",
                            "writes",
                            "--vfs-write-back",
                            kWriteBack,
                            "--network-mode=false",
                            "--volname",
                            kVolumeName,
                            "--cache-dir",
                            cache.string(),
                            "--log-file",
                            (cache / kLogFileName).string(),
                            "--rc",
                            "--rc-addr",
                            "127.0.0.1:" + std::to_string(mount.remote->port()),
                            "--rc-htpasswd",
                            (cache / kRemotePasswordFile).string()}};
    RcloneLogin::addTo(command, mount.server);
    return command;
}

void FuseDriveMounter::saveWrites(const SaveProgress& progress, const UnchangedCheck& unchanged) {
    std::lock_guard lock(mutex_);
    if (!active_) {
        return;
    }
    try {
        cover(*active_);
    } catch (const std::exception& error) {
        // A lock is never refused for this: the writes are saved all the same, only new ones
        // are not kept out meanwhile.
        std::cerr << "The drive could not be made read-only while it is saved: " << error.what()
                  << std::endl;
    }
    try {
        saveActive(progress, unchanged);
        active_->saved = true;
    } catch (...) {
        // Not saved, so the vault stays unlocked and its drive must take writes again. An
        // unmount under way (the alarm) wants the opposite: it takes both mounts off.
        if (!unmounting_) {
            uncover(*active_);
        }
        throw;
    }
}

ProcessCommand FuseDriveMounter::coverCommand(const ActiveMount& mount) const {
    const auto& cache = mount.cache->path();
    // Mounted over the drive, which is not empty; without a write cache nothing of the vault
    // is kept on disk by this rclone.
    ProcessCommand command{
        mount.program.string(),
        {"mount", ":webdav:", mount.mountPoint.string(), "--webdav-url", mount.server.url(),
         "--read-only", "--allow-non-empty", "--vfs-cache-mode", "off", "--volname", kVolumeName,
         "--cache-dir", (cache / kCoverCacheFolder).string(), "--log-file",
         (cache / kCoverLogFileName).string()}};
    RcloneLogin::addTo(command, mount.server);
    return command;
}

void FuseDriveMounter::cover(ActiveMount& mount) {
    if (mount.cover) {
        return;
    }
    mount.cover = runner_->start(coverCommand(mount));
    const auto deadline = std::chrono::steady_clock::now() + options_.readyTimeout;
    while (FuseMountTable::mountCount(mount.mountPoint, options_.mountTable) < 2) {
        if (!mount.cover->isRunning() || std::chrono::steady_clock::now() >= deadline) {
            const auto reason = lastLogLine(mount.cache->path() / kCoverLogFileName);
            mount.cover->terminate();
            mount.cover.reset();
            throw std::runtime_error("the read-only mount did not appear at " +
                                     quoted(mount.mountPoint) +
                                     (reason.empty() ? std::string() : ": " + reason));
        }
        std::this_thread::sleep_for(kReadyPollInterval);
    }
}

void FuseDriveMounter::uncover(ActiveMount& mount) noexcept {
    if (!mount.cover) {
        return;
    }
    try {
        // One unmount takes off the topmost mount only: the cover.
        runner_->run({options_.fusermount, {"-u", "-z", mount.mountPoint.string()}});
    } catch (...) {
        // Ending its rclone below releases it as well.
    }
    mount.cover->terminate();
    mount.cover.reset();
}

void FuseDriveMounter::saveActive(const SaveProgress& progress, const UnchangedCheck& unchanged) {
    if (!active_) {
        return;
    }
    // Ending rclone while files wait in its cache would lose them. Its queue misses files
    // that are open or whose release is still on its way; the cache's own records do not.
    // There is no deadline: as long as files get saved or bytes move, saving goes on.
    auto& mount = *active_;
    const auto& cache = mount.cache->path();
    std::optional<std::vector<std::string>> reported;
    auto lastProgress = std::chrono::steady_clock::now();
    auto lastStats = mount.remote->transferStats();
    // Since when files have stayed dirty with no upload queued: rclone queues a file once it
    // is closed, so these are open, and no wait saves them.
    std::optional<std::chrono::steady_clock::time_point> idleSince;
    for (;;) {
        auto dirty = FuseVfsCache::dirtyContents(cache);
        const auto answered = mount.remote->pendingUploads();
        const auto queued = answered.value_or(0);
        const auto now = std::chrono::steady_clock::now();
        if (answered && queued == 0 && !dirty.empty()) {
            idleSince = idleSince.value_or(now);
            if (now - *idleSince >= options_.openFileGrace) {
                std::vector<std::string> changed;
                for (const auto& file : dirty) {
                    if (!unchanged || !unchanged(file)) changed.push_back(file.path);
                }
                if (changed.empty()) {
                    return;
                }
                throw OpenFilesError(std::move(changed));
            }
        } else {
            idleSince.reset();
        }
        std::vector<std::string> pending;
        for (auto& file : dirty) pending.push_back(std::move(file.path));
        if (pending.empty() && queued == 0) {
            return;
        }
        if (!mount.rclone->isRunning() || unmounting_) {
            throw UnsavedWritesError(std::move(pending));
        }
        const auto stats = mount.remote->transferStats();
        const bool bytesMoved = stats && lastStats && stats->bytes > lastStats->bytes &&
                                stats->errors == lastStats->errors;
        if (pending != reported || bytesMoved) {
            lastProgress = now;
        } else if (now - lastProgress >= options_.saveStallTimeout) {
            throw UnsavedWritesError(std::move(pending));
        }
        if (pending != reported && progress) {
            progress(std::max<std::size_t>(pending.size(), static_cast<std::size_t>(queued)));
        }
        reported = std::move(pending);
        lastStats = stats;
        std::this_thread::sleep_for(kUploadPollInterval);
    }
}

std::optional<std::string> FuseDriveMounter::takeMountNotice() {
    std::lock_guard lock(mutex_);
    return std::exchange(notice_, std::nullopt);
}

bool FuseDriveMounter::isDriveLost() {
    // A save in progress holds the lock for as long as it takes; the drive is not lost then.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock || !active_) {
        return false;
    }
    return !active_->rclone->isRunning() ||
           !FuseMountTable::isMounted(active_->mountPoint, options_.mountTable);
}

std::vector<HeldWrite> FuseDriveMounter::heldWrites() {
    std::lock_guard lock(mutex_);
    if (!active_) {
        return {};
    }
    auto& mount = *active_;
    // Frozen first: an upload cut short fails at the server, and the file goes in whole below.
    for (auto* process : {&mount.cover, &mount.rclone}) {
        if (*process) {
            (*process)->kill();
        }
    }
    detach(mount.mountPoint, true);
    std::vector<HeldWrite> held;
    for (auto& file : FuseVfsCache::dirtyContents(mount.cache->path())) {
        std::error_code error;
        if (std::filesystem::is_regular_file(file.content, error)) {
            held.push_back(std::move(file));
        }
    }
    return held;
}

void FuseDriveMounter::unmount(const DriveLetter& drive) noexcept {
    unmounting_ = true;
    std::lock_guard lock(mutex_);
    unmounting_ = false;
    if (active_) {
        release(*active_);
        active_.reset();
    }
    // A mount of this drive whose rclone died (a crashed run) would keep the folder unusable.
    try {
        const auto mountPoint = mountPointFor(drive);
        if (FuseMountTable::isMounted(mountPoint, options_.mountTable) &&
            !FuseMountTable::isAnswering(mountPoint, options_.mountTable)) {
            detach(mountPoint, false);
        }
    } catch (...) {
        // Nothing else to release.
    }
}

void FuseDriveMounter::release(ActiveMount& mount) noexcept {
    if (mount.cover && mount.rclone) {
        // Its cache is saved (or, for the alarm, dropped). Ended now, while the cover still
        // hides it, it can take no write in the moment between the two unmounts below: a
        // path there fails instead of leading into a cache about to go.
        mount.rclone->kill();
    }
    // Detached first, which takes effect at once: until rclone has ended, its mount would
    // still take writes into the cache. A covered drive is detached in two steps.
    detach(mount.mountPoint, true);
    for (auto* process : {&mount.cover, &mount.rclone}) {
        if (*process) {
            (*process)->terminate();
            process->reset();
        }
    }
    detach(mount.mountPoint, false);
    mount.cache.reset();  // removes the cached contents
    if (mount.folder && mount.saved) mount.folder->remove();
}

void FuseDriveMounter::detach(const std::filesystem::path& mountPoint, bool lazily) noexcept {
    try {
        const auto mounts = [&] {
            return FuseMountTable::mountCount(mountPoint, options_.mountTable);
        };
        auto count = mounts();
        if (!lazily && count > 0) {
            runner_->run({options_.fusermount, {"-u", mountPoint.string()}});
            count = mounts();
        }
        // Busy (a program still has a file open there): detach now, free when closed. Each
        // unmount takes off the topmost of the mounts stacked there; one that stays ends it.
        while (count > 0) {
            runner_->run({options_.fusermount, {"-u", "-z", mountPoint.string()}});
            const auto left = mounts();
            if (left >= count) {
                break;
            }
            count = left;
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
    detach(mountPoint, false);
    if (FuseMountTable::isMounted(mountPoint, options_.mountTable)) {
        throw std::runtime_error("The mount point " + quoted(mountPoint) +
                                 " holds a dead mount that could not be released");
    }
}

void FuseDriveMounter::waitUntilAnswering(ActiveMount& mount) const {
    const auto deadline = std::chrono::steady_clock::now() + options_.readyTimeout;
    for (;;) {
        if (FuseMountTable::isAnswering(mount.mountPoint, options_.mountTable)) {
            return;
        }
        if (!mount.rclone->isRunning()) {
            const auto reason = lastLogLine(mount.cache->path() / kLogFileName);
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

void sweepAbandonedDriveCaches() noexcept {
    try {
        FuseCacheFolder::sweepAbandoned(FuseDriveMounter::defaultOptions().cacheRoot);
    } catch (...) {
        // No cache root to look at.
    }
}

std::shared_ptr<DriveMounter> makeDriveMounter(std::shared_ptr<ProcessRunner> runner) {
    return std::make_shared<FuseDriveMounter>(std::move(runner),
                                              FuseDriveMounter::defaultOptions());
}

}  // namespace quillvex

#endif  // _WIN32
