#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillvex {

class FileLock;

/// Which process serves a profile's unlocked vault, kept beside the profile's preferences so
/// that other runs (`status`, `lock`, `reset`) can tell "unlocked here" from "locked" without
/// a key. The serving process holds a lock on "serving.lock" for as long as the vault is
/// unlocked and describes itself in "serving.json" (owner-only, no secret: the WebDAV address
/// carries no login); the lock goes with the process, so a crash never leaves a profile
/// looking served.
class ServingRecord {
  public:
    struct Info {
        long long pid = 0;
        std::string program;
        /// ISO 8601 UTC time of the unlock.
        std::string since;
        /// Where the drive shows the vault; none when only served over WebDAV.
        std::optional<std::string> mountPoint;
        /// http://127.0.0.1:PORT/, without the login.
        std::string address;
    };

    /// Records this process (its id and the time now) as the profile's server; nullptr when
    /// another process already serves it (that one stays on record). Throws when the folder
    /// cannot hold the record.
    static std::unique_ptr<ServingRecord> claim(const std::filesystem::path& profileFolder,
                                                std::string program,
                                                std::optional<std::uint16_t> serverPort,
                                                std::optional<std::string> mountPoint);
    /// The process that serves the profile now; none when no process does.
    static std::optional<Info> current(const std::filesystem::path& profileFolder);

    /// Removes the description, then lets go of the lock.
    ~ServingRecord();
    ServingRecord(const ServingRecord&) = delete;
    ServingRecord& operator=(const ServingRecord&) = delete;

    static constexpr const char* kLockName = "serving.lock";
    static constexpr const char* kDescriptionName = "serving.json";

  private:
    ServingRecord(std::filesystem::path description, std::unique_ptr<FileLock> lock);

    std::filesystem::path description_;
    std::unique_ptr<FileLock> lock_;
};

}  // namespace quillvex
