/*
 * Serves storage calls straight from a map that the caller owns, so a test can inspect or change
 * the items behind the backend and several backends can share them. The map must outlive the
 * backend, and nothing here locks it.
 */
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "store/backend/StorageBackend.h"

namespace quillvex {

/// A vault directory held in memory (an FTP directory in tests of the vault service): items
/// by their relative path, listed like a server that offers listings.
class MemoryBackend : public StorageBackend {
  public:
    explicit MemoryBackend(std::map<std::string, Bytes>& items) : items_(items) {}
    void prepare() override {}
    bool exists(const std::string& path) override { return items_.count(path) > 0; }
    // Throws std::out_of_range when the path is absent.
    Bytes read(const std::string& path) override { return items_.at(path); }
    void write(const std::string& path, std::span<const std::uint8_t> bytes) override {
        items_[path] = Bytes(bytes.begin(), bytes.end());
    }
    void remove(const std::string& path) override { items_.erase(path); }
    void copy(const std::string& from, const std::string& to) override {
        // The right side is evaluated first, so a missing source throws before an entry for the
        // target appears.
        items_[to] = items_.at(from);
    }
    std::optional<std::filesystem::path> diskSpaceLocation() const override { return std::nullopt; }
    std::optional<std::vector<StoredItem>> list(const std::string& folder) override {
        // The slash keeps siblings out: folder "a" matches "a/b" but not "ab/c".
        const std::string prefix = folder.empty() ? "" : folder + "/";
        std::vector<StoredItem> listed;
        for (const auto& [path, bytes] : items_) {
            if (!path.starts_with(prefix)) continue;
            const std::string name = path.substr(prefix.size());
            // Direct children only: under "a", "a/b/c" leaves "b/c" and is skipped.
            if (name.find('/') == std::string::npos)
                listed.push_back({name, std::chrono::system_clock::now()});
        }
        return listed;
    }

  private:
    std::map<std::string, Bytes>& items_;
};

}  // namespace quillvex
