#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quillvex {

class ServingRecord;
class VaultController;
class VaultService;

/// Keeps the profile's serving record while the desktop app holds the vault unlocked, so that
/// "quillvex-cli status", "lock" and "reset" in a shell see it.
class ServingRecordKeeper : public QObject {
    Q_OBJECT

  public:
    using MountPoint = std::function<std::optional<std::filesystem::path>()>;

    ServingRecordKeeper(VaultController& controller, VaultService& service,
                        std::filesystem::path profileFolder, MountPoint mountPoint,
                        QObject* parent = nullptr);
    ~ServingRecordKeeper() override;

  private:
    void follow();

    VaultController& controller_;
    VaultService& service_;
    std::filesystem::path profileFolder_;
    MountPoint mountPoint_;
    std::unique_ptr<ServingRecord> record_;
};

}  // namespace quillvex
