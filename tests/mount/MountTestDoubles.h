#pragma once

#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mount/MountServer.h"
#include "platform/DriveMounter.h"
#include "platform/NativeHost.h"
#include "platform/SecretProtector.h"
#include "profile/PreferencesStore.h"

namespace quillvex {

/// One ordered log of what the stand-ins below were asked to do.
using StepLog = std::vector<std::string>;

/// Keeps secrets reversible without any keyring; the tests never look at the stored text.
class ReversibleProtector : public SecretProtector {
  public:
    std::string protect(std::string_view secret) override { return "p:" + std::string(secret); }
    SecureBytes unprotect(std::string_view text) override { return SecureBytes(text.substr(2)); }
};

inline std::shared_ptr<PreferencesStore> makePreferences(const std::filesystem::path& folder) {
    return std::make_shared<PreferencesStore>(folder / "preferences.json",
                                              std::make_shared<ReversibleProtector>());
}

class FakeMountServer : public MountServer {
  public:
    explicit FakeMountServer(StepLog& log) : log_(log) {}

    std::uint16_t portWhenStarted = 4567;
    std::string passwordWhenStarted = "0123abcd";
    std::string startError;
    bool stopThrows = false;
    std::shared_ptr<StorageBackend> lastBackend;
    std::optional<Clock::time_point> activity;

    void start(const SecureBytes& key, std::shared_ptr<StorageBackend> backend) override {
        log_.push_back("server.start key=" + std::to_string(key.size()));
        lastBackend = std::move(backend);
        if (!startError.empty()) {
            throw std::runtime_error(startError);
        }
        port_ = portWhenStarted;
    }
    void stop() override {
        log_.push_back("server.stop");
        port_ = 0;
        if (stopThrows) {
            throw std::runtime_error("stop failed");
        }
    }
    std::uint16_t port() const override { return port_; }
    SecretString password() const override {
        return port_ == 0 ? SecretString() : SecretString(passwordWhenStarted);
    }
    void storeFile(std::string_view path, std::istream& content) override {
        stored[std::string(path)] = std::string(std::istreambuf_iterator<char>(content), {});
    }
    std::optional<bool> holdsContent(std::string_view path, std::istream& content) override {
        const auto it = stored.find(std::string(path));
        if (it == stored.end()) return std::nullopt;
        return it->second == std::string(std::istreambuf_iterator<char>(content), {});
    }
    /// The files of the served vault, by path.
    std::map<std::string, std::string> stored;
    std::optional<Clock::time_point> lastActivity() const override { return activity; }

  private:
    StepLog& log_;
    std::uint16_t port_ = 0;
};

class FakeDriveMounter : public DriveMounter {
  public:
    explicit FakeDriveMounter(StepLog& log) : log_(log) {}

    bool driverInstalled = true;
    std::string mountError;

    bool isWinFspInstalled() override {
        log_.push_back("mounter.isWinFspInstalled");
        return driverInstalled;
    }
    std::filesystem::path ensureRclone() override {
        log_.push_back("mounter.ensureRclone");
        return "/opt/rclone";
    }
    void mount(const DriveLetter& drive, const DriveServer& server,
               const std::filesystem::path& rclone) override {
        log_.push_back("mounter.mount " + drive.text() + " " + server.url() + " " + server.user +
                       ":" + std::string(server.password.view()) + " " + rclone.string());
        if (!mountError.empty()) {
            throw std::runtime_error(mountError);
        }
    }
    void unmount(const DriveLetter& drive) noexcept override {
        log_.push_back("mounter.unmount " + drive.text());
    }
    /// Files still open on the drive: those `unchanged` does not pass make saving fail.
    void saveWrites(const SaveProgress&, const UnchangedCheck& unchanged) override {
        std::vector<std::string> changed;
        for (const auto& file : openFiles) {
            if (!unchanged(file)) changed.push_back(file.path);
        }
        if (!changed.empty()) throw OpenFilesError(changed);
    }
    std::vector<HeldWrite> heldWrites() override { return held; }

    std::vector<HeldWrite> openFiles;
    std::vector<HeldWrite> held;

  private:
    StepLog& log_;
};

class FakeNativeHost : public NativeHost {
  public:
    explicit FakeNativeHost(StepLog& log) : log_(log) {}

    bool fails = false;

    nlohmann::json invokeMethod(std::string_view channel, std::string_view method,
                                const nlohmann::json&) override {
        log_.push_back("host." + std::string(channel) + "/" + std::string(method));
        if (fails) {
            throw NativeHostError("No implementation found for method");
        }
        return nullptr;
    }

  private:
    StepLog& log_;
};

}  // namespace quillvex
