#include "mount/VaultMounter.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mount/DavMountServer.h"
#include "mount/VaultBackendFactory.h"

namespace quillvex {

VaultMounter::VaultMounter(std::shared_ptr<PreferencesStore> preferences,
                           std::shared_ptr<MountServer> server,
                           std::shared_ptr<DriveMounter> mounter, std::shared_ptr<NativeHost> host,
                           BackendFactory backends)
    : preferences_(std::move(preferences)),
      server_(std::move(server)),
      mounter_(std::move(mounter)),
      host_(std::move(host)),
      backends_(std::move(backends)) {}

std::shared_ptr<VaultMounter> VaultMounter::forApplication(
    std::shared_ptr<PreferencesStore> preferences, VaultDavServer& server,
    std::shared_ptr<NativeHost> host) {
    return std::make_shared<VaultMounter>(
        std::move(preferences), std::make_shared<DavMountServer>(server),
        makeDriveMounter(makeProcessRunner()), std::move(host), VaultBackendFactory::fromProfile);
}

void VaultMounter::mountVault(const SecureBytes& masterKey) {
    std::lock_guard lock(mutex_);
    // Checked first: a letter that cannot be mounted should not leave a server running.
    const auto drive = DriveLetter::parse(preferences_->driveLetter());
    server_->start(masterKey, backends_(*preferences_));
    const auto port = server_->port();
    if (port == 0) {
        return;
    }
    try {
        if (!mounter_->isWinFspInstalled()) {
            throw std::runtime_error(kWinFspMissing);
        }
        const auto rclone = mounter_->ensureRclone();
        mounter_->mount(drive,
                        DriveServer{port, std::string(DavCredential::kUser), server_->password()},
                        rclone);
    } catch (...) {
        // A server left running would serve the decrypted vault while every screen says
        // locked.
        stopServer();
        throw;
    }
    mountedDrive_ = drive;
    refreshShell();
}

void VaultMounter::saveWrites(const SaveProgress& progress) {
    // Not taken in turn with mount and unmount: an alarm's unmount must not wait for it.
    mounter_->saveWrites(progress, [this](const HeldWrite& file) { return openFileSaved(file); });
}

bool VaultMounter::openFileSaved(const HeldWrite& file) noexcept {
    try {
        const auto path = "/" + file.path;
        std::ifstream content(file.content, std::ios::binary);
        if (!content) return false;
        if (const auto same = server_->holdsContent(path, content)) return *same;
        if (std::filesystem::file_size(file.content) != 0) return false;
        std::istringstream empty;
        server_->storeFile(path, empty);
        return true;
    } catch (...) {
        return false;  // not known to be saved, so it is named
    }
}

bool VaultMounter::isDriveLost() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock && mountedDrive_ && server_->port() != 0 && mounter_->isDriveLost();
}

std::optional<std::string> VaultMounter::takeMountNotice() {
    return mounter_->takeMountNotice();
}

HeldWritesOutcome VaultMounter::saveHeldWrites() noexcept {
    std::lock_guard lock(mutex_);
    HeldWritesOutcome outcome;
    std::vector<HeldWrite> held;
    try {
        held = mounter_->heldWrites();
    } catch (...) {
        return outcome;  // nothing listed, so nothing to report either
    }
    for (const auto& file : held) {
        try {
            std::ifstream content(file.content, std::ios::binary);
            if (!content) throw std::runtime_error("not readable");
            server_->storeFile("/" + file.path, content);
            ++outcome.saved;
        } catch (...) {
            outcome.lost.push_back(file.path);
        }
    }
    return outcome;
}

void VaultMounter::unmountVault() noexcept {
    std::lock_guard lock(mutex_);
    // The server goes first: writes the drive still holds must not reach the vault now.
    stopServer();
    try {
        std::optional<DriveLetter> drive = mountedDrive_;
        try {
            drive = DriveLetter::parse(preferences_->driveLetter());
        } catch (const std::exception&) {
            // Keep the letter of the last mount: it is the one with something to undo.
        }
        if (drive) {
            mounter_->unmount(*drive);
        }
        mountedDrive_.reset();
    } catch (...) {
        // Unmounting tolerates every failure; the server below is stopped regardless.
    }
    refreshShell();
}

void VaultMounter::stopServer() noexcept {
    try {
        server_->stop();
    } catch (...) {
        // Nothing is left to try; the caller gets no error from an unmount.
    }
}

std::optional<std::uint16_t> VaultMounter::serverPort() const {
    const auto port = server_->port();
    return port == 0 ? std::nullopt : std::optional<std::uint16_t>(port);
}

SecretString VaultMounter::serverAddress() const {
    const auto port = server_->port();
    if (port == 0) return {};
    return DavCredential::addressOf(port, server_->password().view());
}

std::optional<VaultMounter::Clock::time_point> VaultMounter::lastActivity() const {
    return server_->lastActivity();
}

bool VaultMounter::isWinFspInstalled() {
    try {
        return mounter_->isWinFspInstalled();
    } catch (...) {
        return false;
    }
}

std::filesystem::path VaultMounter::ensureRclone() {
    return mounter_->ensureRclone();
}

void VaultMounter::refreshShell() noexcept {
    try {
        host_->invokeMethod(NativeHost::kWinFspChannel, NativeHost::kRefreshShell);
    } catch (...) {
        // Only a redraw of the shell's drive list; the drive works without it.
    }
}

}  // namespace quillvex
