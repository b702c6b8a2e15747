#pragma once

#include <mutex>
#include <vector>

#include "vault/MountService.h"

namespace quillvex {

/// A mount that serves nothing and keeps the keys it is asked to mount with.
class RecordingMount : public MountService {
  public:
    void mountVault(const SecureBytes& key) override {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
    }
    void saveWrites(const SaveProgress&) override {}  // nothing is cached here
    void unmountVault() noexcept override {}
    bool isDriveLost() override { return false; }
    std::optional<std::uint16_t> serverPort() const override { return 8123; }
    SecretString serverAddress() const override {
        return SecretString("http://quillvex:5e6f@127.0.0.1:8123/");
    }
    std::optional<Clock::time_point> lastActivity() const override { return std::nullopt; }

    std::vector<SecureBytes> keys() const {
        std::lock_guard lock(mutex_);
        return keys_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SecureBytes> keys_;
};

}  // namespace quillvex
