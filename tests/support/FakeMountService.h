#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vault/MountService.h"

namespace quillvex {

/// Records mounts and unmounts; can be told to fail the next mounts or to slow them down.
/// Mounts and unmounts take turns, as the real ones do.
class FakeMountService : public MountService {
  public:
    void mountVault(const SecureBytes& masterKey) override {
        std::lock_guard lock(mutex);
        calls.push_back("mount");
        if (duringMount) duringMount();
        mountedKeys.push_back(masterKey);
        if (failWith) throw std::runtime_error(*failWith);
        port = 4711;
    }
    /// Reports each count of `pendingSteps`, then throws with `unsaved` when it is set (as
    /// files still open when `unsavedAreOpen`).
    void saveWrites(const SaveProgress& progress) override {
        {
            std::lock_guard lock(mutex);
            calls.push_back("save");
        }
        if (duringSave) duringSave();
        for (const auto pending : pendingSteps) progress(pending);
        if (!unsaved.empty() && unsavedAreOpen) throw OpenFilesError(unsaved);
        if (!unsaved.empty()) throw UnsavedWritesError(unsaved);
    }
    void unmountVault() noexcept override {
        std::lock_guard lock(mutex);
        calls.push_back("unmount");
        if (duringUnmount) duringUnmount();
        port.reset();
    }
    bool isDriveLost() override {
        std::lock_guard lock(mutex);
        return driveLost;
    }
    std::optional<std::string> takeMountNotice() override {
        std::lock_guard lock(mutex);
        return std::exchange(notice, std::nullopt);
    }
    HeldWritesOutcome saveHeldWrites() noexcept override {
        std::lock_guard lock(mutex);
        calls.push_back("save held");
        return held;
    }
    std::optional<std::uint16_t> serverPort() const override {
        std::lock_guard lock(mutex);
        return port;
    }
    SecretString serverAddress() const override {
        std::lock_guard lock(mutex);
        if (!port) return {};
        return SecretString("http://quillvex:" + password + "@127.0.0.1:" + std::to_string(*port) +
                            "/");
    }
    std::optional<Clock::time_point> lastActivity() const override {
        std::lock_guard lock(mutex);
        return activity;
    }

    mutable std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<SecureBytes> mountedKeys;
    std::optional<std::string> failWith;
    /// Runs inside each mount, holding its turn.
    std::function<void()> duringMount;
    /// Runs inside each save, before it reports (a storage that fails throws here).
    std::function<void()> duringSave;
    /// Runs inside each unmount, as the drive's last uploads do.
    std::function<void()> duringUnmount;
    std::optional<std::uint16_t> port;
    std::string password = "5e6f";
    std::optional<Clock::time_point> activity;
    std::vector<std::size_t> pendingSteps;
    std::vector<std::string> unsaved;
    bool unsavedAreOpen = false;
    bool driveLost = false;
    HeldWritesOutcome held;
    std::optional<std::string> notice;
};

}  // namespace quillvex
