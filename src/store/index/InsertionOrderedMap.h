#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillvex {

/// A map from text keys to values with O(1) lookup, insertion and erasure that iterates in
/// insertion order, like a JSON object whose member order matters. Replacing the value of a
/// present key keeps its place.
///
/// Held flat, because the vault index holds one entry per file and is built whole at every
/// unlock: the keys live one after another in a single text, the values in a vector of slots
/// in insertion order, and an open-addressing table (linear probing) maps a key's hash to its
/// slot. Building a map of n keys therefore allocates a few times in all instead of once or
/// twice per key, and a copy is a copy of three arrays. Erasure leaves a dead slot (and its
/// key's bytes) behind; the slots and keys are compacted once the dead ones outnumber the live
/// ones, which keeps erasure amortised O(1) and iteration O(size).
template <class Value>
class InsertionOrderedMap {
    struct Slot {
        std::size_t keyOffset = 0;
        std::uint32_t keyLength = 0;
        std::uint32_t hash = 0;
        bool live = false;
        Value value{};
    };

  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<std::string_view, const Value&>;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const InsertionOrderedMap* map, const Slot* at)
            : map_(map), at_(at), end_(map->slots_.data() + map->slots_.size()) {
            skipDead();
        }

        value_type operator*() const { return {map_->keyOf(*at_), at_->value}; }
        const_iterator& operator++() {
            ++at_;
            skipDead();
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

      private:
        void skipDead() {
            while (at_ != end_ && !at_->live) ++at_;
        }
        const InsertionOrderedMap* map_ = nullptr;
        const Slot* at_ = nullptr;
        const Slot* end_ = nullptr;
    };

    std::size_t size() const { return liveSlots_; }
    bool empty() const { return liveSlots_ == 0; }

    const_iterator begin() const { return {this, slots_.data()}; }
    const_iterator end() const { return {this, slots_.data() + slots_.size()}; }

    bool contains(std::string_view key) const { return find(key) != nullptr; }

    const Value* find(std::string_view key) const {
        const std::size_t at = locate(key, hashOf(key));
        return table_.empty() || table_[at] == kEmpty ? nullptr : &slots_[slotOf(table_[at])].value;
    }

    /// Starts fetching the table place of `key` into the cache. A reader that builds a large
    /// map calls it as soon as it knows a key and inserts once it has read the value: the
    /// table is too large to stay cached, and the fetch then overlaps the reading instead of
    /// stalling the insertion.
    void prefetch(std::string_view key) const {
        if (!table_.empty()) __builtin_prefetch(&table_[hashOf(key) & mask()]);
    }

    /// Stores `value` under `key`; returns the value it replaced, if any.
    std::optional<Value> insertOrAssign(std::string_view key, Value value) {
        const std::uint32_t hash = hashOf(key);
        if (table_.empty()) growTable(kMinimumTable);
        std::size_t at = locate(key, hash);
        if (table_[at] != kEmpty) {
            return std::exchange(slots_[slotOf(table_[at])].value, std::move(value));
        }
        // At most half full, so that probe runs stay short.
        if ((liveSlots_ + 1) * 2 > table_.size()) {
            growTable(table_.size() * 2);
            at = locate(key, hash);
        }
        table_[at] = entryFor(hash, slots_.size());
        slots_.push_back(Slot{keys_.size(), static_cast<std::uint32_t>(key.size()), hash, true,
                              std::move(value)});
        keys_.append(key);
        ++liveSlots_;
        return std::nullopt;
    }

    /// Removes `key` and returns its value; none when it was absent.
    std::optional<Value> take(std::string_view key) {
        if (table_.empty()) return std::nullopt;
        const std::size_t at = locate(key, hashOf(key));
        if (table_[at] == kEmpty) return std::nullopt;
        Slot& slot = slots_[slotOf(table_[at])];
        std::optional<Value> value(std::move(slot.value));
        slot.live = false;
        slot.value = Value{};
        vacate(at);
        --liveSlots_;
        compactIfSparse();
        return value;
    }

    bool erase(std::string_view key) { return take(key).has_value(); }

    void clear() {
        slots_.clear();
        keys_.clear();
        table_.clear();
        liveSlots_ = 0;
    }

    /// Room for `count` keys of `keyBytes` bytes in all without growing.
    void reserve(std::size_t count, std::size_t keyBytes = 0) {
        slots_.reserve(count);
        keys_.reserve(keyBytes);
        std::size_t wanted = kMinimumTable;
        while (wanted < count * 2) wanted *= 2;
        if (wanted > table_.size()) growTable(wanted);
    }

  private:
    // A table entry holds the key's 32-bit hash above its slot number plus one, so that a
    // probe compares hashes without touching the slots, and zero marks an empty place.
    using Entry = std::uint64_t;
    static constexpr Entry kEmpty = 0;
    static constexpr std::size_t kMinimumTable = 16;

    static std::uint32_t hashOf(std::string_view key) {
        const std::size_t full = std::hash<std::string_view>{}(key);
        return static_cast<std::uint32_t>(full ^ (full >> 32));
    }
    static Entry entryFor(std::uint32_t hash, std::size_t slot) {
        return (static_cast<Entry>(hash) << 32) | static_cast<Entry>(slot + 1);
    }
    static std::size_t slotOf(Entry entry) {
        return static_cast<std::size_t>(entry & 0xFFFFFFFFu) - 1;
    }
    static std::uint32_t hashIn(Entry entry) { return static_cast<std::uint32_t>(entry >> 32); }

    std::string_view keyOf(const Slot& slot) const {
        return std::string_view(keys_.data() + slot.keyOffset, slot.keyLength);
    }
    std::size_t mask() const { return table_.size() - 1; }

    /// The table place holding `key`, or the empty place where it would go.
    std::size_t locate(std::string_view key, std::uint32_t hash) const {
        if (table_.empty()) return 0;
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Entry entry = table_[at];
            if (entry == kEmpty) return at;
            if (hashIn(entry) == hash && keyOf(slots_[slotOf(entry)]) == key) return at;
        }
    }

    /// Empties place `at` and moves later entries of its probe run back, so that no lookup
    /// stops early at the gap (linear probing without tombstones).
    void vacate(std::size_t at) {
        for (std::size_t next = (at + 1) & mask(); table_[next] != kEmpty;
             next = (next + 1) & mask()) {
            const std::size_t home = hashIn(table_[next]) & mask();
            // The entry may fill the gap unless its home lies cyclically in (at, next].
            const bool homeAfterGap =
                at <= next ? (home > at && home <= next) : (home > at || home <= next);
            if (homeAfterGap) continue;
            table_[at] = table_[next];
            at = next;
        }
        table_[at] = kEmpty;
    }

    void growTable(std::size_t size) {
        table_.assign(size, kEmpty);
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (slots_[slot].live) place(slots_[slot].hash, slot);
        }
    }

    void place(std::uint32_t hash, std::size_t slot) {
        std::size_t at = hash & mask();
        while (table_[at] != kEmpty) at = (at + 1) & mask();
        table_[at] = entryFor(hash, slot);
    }

    void compactIfSparse() {
        const std::size_t dead = slots_.size() - liveSlots_;
        if (dead < 64 || dead < liveSlots_) return;
        std::vector<Slot> live;
        std::string keys;
        live.reserve(liveSlots_);
        for (Slot& slot : slots_) {
            if (!slot.live) continue;
            const std::size_t offset = keys.size();
            keys.append(keyOf(slot));
            slot.keyOffset = offset;
            live.push_back(std::move(slot));
        }
        slots_ = std::move(live);
        keys_ = std::move(keys);
        growTable(table_.size());
    }

    std::vector<Slot> slots_;
    std::string keys_;
    std::vector<Entry> table_;
    std::size_t liveSlots_ = 0;
};

}  // namespace quillvex
