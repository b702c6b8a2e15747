#include "platform/windows/WindowsDriveMounter.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "crypto/CryptoEngine.h"
#include "crypto/Hex.h"
#include "platform/windows/WindowsDriveMounterCommands.h"
#include "platform/windows/WindowsKnownFolders.h"

// The digest of the pinned rclone release archive is part of the build's configuration,
// next to the address it is fetched from.
#ifndef QUILLVEX_RCLONE_ARCHIVE_SHA256
#define QUILLVEX_RCLONE_ARCHIVE_SHA256 ""
#endif

namespace quillvex {
namespace {

constexpr const char* kRcloneArchiveUrl =
    "https://downloads.rclone.org/v1.66.0/rclone-v1.66.0-windows-amd64.zip";

std::string lowerHex(const Bytes& bytes) {
    std::string hex;
    appendHex(hex, bytes);
    return hex;
}

std::string toLower(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

WindowsDriveMounter::Options WindowsDriveMounter::defaultOptions() {
    Options options;
    options.rcloneArchiveUrl = kRcloneArchiveUrl;
    options.rcloneArchiveSha256 = QUILLVEX_RCLONE_ARCHIVE_SHA256;
    options.webDavCacheFolder = WindowsDriveMounterCommands::kWebDavCacheFolder;
    options.pause = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    return options;
}

WindowsDriveMounter::WindowsDriveMounter(std::shared_ptr<ProcessRunner> runner, Options options)
    : runner_(std::move(runner)), options_(std::move(options)) {}

void WindowsDriveMounter::runIgnoringFailure(const ProcessCommand& command) noexcept {
    try {
        runner_->run(command);
    } catch (...) {
        // These steps tidy up or decorate; a failed one must not stop the ones after it.
    }
}

bool WindowsDriveMounter::isWinFspInstalled() {
    for (const auto& query : WindowsDriveMounterCommands::winFspQueries()) {
        try {
            if (runner_->run(query) == 0) {
                return true;
            }
        } catch (...) {
            // reg.exe not startable counts as "not found" for this view.
        }
    }
    return false;
}

std::filesystem::path WindowsDriveMounter::ensureRclone() {
    const auto& folder = options_.appSupportFolder;
    const auto rclone = folder / "rclone.exe";
    std::error_code error;
    if (std::filesystem::exists(rclone, error)) {
        return rclone;
    }
    // The fetch script starts by entering the folder; it must exist on the first run.
    std::filesystem::create_directories(folder, error);
    runIgnoringFailure(
        WindowsDriveMounterCommands::fetchRcloneArchive(folder, options_.rcloneArchiveUrl));
    const auto archive = folder / "rclone.zip";
    if (!std::filesystem::exists(archive, error)) {
        return rclone;  // a failed fetch shows up when rclone cannot be started
    }
    verifyArchive(archive);
    runIgnoringFailure(WindowsDriveMounterCommands::unpackRcloneArchive(folder));
    return rclone;
}

void WindowsDriveMounter::verifyArchive(const std::filesystem::path& archive) const {
    std::ifstream in(archive, std::ios::binary);
    const bool readable = static_cast<bool>(in);
    const Bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    const bool matches =
        readable && !options_.rcloneArchiveSha256.empty() &&
        lowerHex(CryptoEngine::sha256(content)) == toLower(options_.rcloneArchiveSha256);
    if (matches) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
    if (options_.rcloneArchiveSha256.empty()) {
        throw std::runtime_error(
            "The downloaded rclone archive was not used: no SHA-256 digest is configured to "
            "check it against.");
    }
    throw std::runtime_error(
        "The downloaded rclone archive was not used: its SHA-256 digest does not match the "
        "pinned one.");
}

void WindowsDriveMounter::endOwnRclone() noexcept {
    if (rclone_) {
        rclone_->terminate();
        rclone_.reset();
    }
}

void WindowsDriveMounter::mount(const DriveLetter& drive, const DriveServer& server,
                                const std::filesystem::path& rclone) {
    std::lock_guard lock(mutex_);
    endOwnRclone();
    runIgnoringFailure(WindowsDriveMounterCommands::deleteMapping(drive));
    // Started directly rather than through cmd.exe: nothing here needs a shell.
    rclone_ = runner_->start(WindowsDriveMounterCommands::rcloneMount(rclone, drive, server));
    options_.pause(options_.settleDelay);
    for (const auto& command : WindowsDriveMounterCommands::setDriveIcon(
             drive, WindowsDriveMounterCommands::driveIcon(options_.systemRoot))) {
        runIgnoringFailure(command);
    }
}

void WindowsDriveMounter::unmount(const DriveLetter& drive) noexcept {
    std::lock_guard lock(mutex_);
    endOwnRclone();
    // Ends every rclone.exe this user may end, not only ours. Kept on Windows because an
    // rclone left by an earlier, crashed run of this application would otherwise hold the
    // drive letter.
    runIgnoringFailure(WindowsDriveMounterCommands::killAllRclone());
    runIgnoringFailure(WindowsDriveMounterCommands::deleteMapping(drive));
    for (const auto& command : WindowsDriveMounterCommands::removeDriveIcon(drive)) {
        runIgnoringFailure(command);
    }
    std::error_code ignored;
    if (std::filesystem::exists(options_.webDavCacheFolder, ignored)) {
        std::filesystem::remove_all(options_.webDavCacheFolder, ignored);
    }
    runIgnoringFailure(WindowsDriveMounterCommands::deleteWebDavCache());
}

#ifdef _WIN32
void sweepAbandonedDriveCaches() noexcept {
    // rclone keeps no file cache on Windows (--vfs-cache-mode off); the WebDAV client's cache
    // is removed at every unmount.
}

std::shared_ptr<DriveMounter> makeDriveMounter(std::shared_ptr<ProcessRunner> runner) {
    auto options = WindowsDriveMounter::defaultOptions();
    options.appSupportFolder = WindowsKnownFolders::applicationSupport();
    if (const char* systemRoot = std::getenv("SystemRoot")) {
        options.systemRoot = systemRoot;
    }
    return std::make_shared<WindowsDriveMounter>(std::move(runner), std::move(options));
}
#endif

}  // namespace quillvex
