/*
 * Supplies the fallbacks for backends that handle items only as a whole. Writing in pieces is
 * imitated by gathering them in memory and handing them to create() at the end, reading in pieces
 * by serving ranges from one readIfPresent() result. The name queries are both derived from
 * list(), so on a backend that cannot list, one gives none and the other an empty result.
 */
#include "store/backend/StorageBackend.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "store/backend/StorageError.h"

namespace quillvex {
namespace {

/// Gathers an item in memory and creates it whole: for backends that cannot write in pieces.
class BufferedBlobWriter : public BlobWriter {
  public:
    // Holds a reference, so the backend must outlive the writer.
    BufferedBlobWriter(StorageBackend& backend, std::string relativePath)
        : backend_(backend), relativePath_(std::move(relativePath)) {}

    void append(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // Subtracting after the first test avoids the overflow that offset + size could have. With
        // 10 bytes gathered, 4 bytes at offset 8 are refused because only 2 remain.
        if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
            throw StorageError("Cannot write " + relativePath_ + ": past its end");
        }
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // The backend hears of the item only here, so a name already taken shows up at the end and not
    // at the first append.
    void finish() override { backend_.create(relativePath_, bytes_); }

  private:
    StorageBackend& backend_;
    std::string relativePath_;
    Bytes bytes_;
};

class BufferedBlobReader : public BlobReader {
  public:
    explicit BufferedBlobReader(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t size() const override { return bytes_.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // The same overflow-free range test as in overwrite; an empty read exactly at the end is
        // allowed.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
            throw StorageError("The item ended early");
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    }

  private:
    Bytes bytes_;
};

}  // namespace

std::unique_ptr<BlobWriter> StorageBackend::createStreaming(const std::string& relativePath) {
    return std::make_unique<BufferedBlobWriter>(*this, relativePath);
}

std::unique_ptr<BlobReader> StorageBackend::openIfPresent(const std::string& relativePath) {
    auto bytes = readIfPresent(relativePath);
    if (!bytes) return nullptr;
    return std::make_unique<BufferedBlobReader>(std::move(*bytes));
}

std::optional<std::vector<std::string>> StorageBackend::listNames(const std::string& folder) {
    auto items = list(folder);
    if (!items) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(items->size());
    for (auto& item : *items) names.push_back(std::move(item.name));
    return names;
}

std::vector<StoredItem> StorageBackend::itemsNamed(const std::string& folder,
                                                   const std::vector<std::string>& names) {
    std::vector<StoredItem> found;
    // Saves a listing, which may be costly.
    if (names.empty()) return found;
    auto items = list(folder);
    if (!items) return found;
    // Duplicates collapse in the set, so each match is returned once, in the listing's order.
    const std::unordered_set<std::string> wanted(names.begin(), names.end());
    for (auto& item : *items) {
        if (wanted.contains(item.name)) found.push_back(std::move(item));
    }
    return found;
}

}  // namespace quillvex
