#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillvex {

/// A map from text keys to values with O(1) lookup, insertion and erasure that iterates in
/// insertion order, like a JSON object whose member order matters. Replacing the value of a
/// present key keeps its place.
///
/// Values live in a vector of slots in insertion order; a hash map gives each key's slot.
/// Erasure leaves a dead slot behind, and the slots are compacted once the dead ones
/// outnumber the live ones, which keeps erasure amortised O(1) and iteration O(size).
template <class Value>
class InsertionOrderedMap {
    struct Slot {
        // Points at the key inside the hash map's node, which never moves; null when erased.
        const std::string* key = nullptr;
        Value value{};
    };

  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<const std::string&, const Value&>;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const Slot* at, const Slot* end) : at_(at), end_(end) { skipDead(); }

        value_type operator*() const { return {*at_->key, at_->value}; }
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
            while (at_ != end_ && at_->key == nullptr) ++at_;
        }
        const Slot* at_ = nullptr;
        const Slot* end_ = nullptr;
    };

    InsertionOrderedMap() = default;
    // Slots point at keys inside this map's own hash nodes, so a copy rebuilds them; a move
    // takes the nodes along and keeps the pointers valid.
    InsertionOrderedMap(const InsertionOrderedMap& other) {
        reserve(other.size());
        for (const auto& [key, value] : other) insertOrAssign(key, value);
    }
    InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
        if (this != &other) {
            InsertionOrderedMap copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    InsertionOrderedMap(InsertionOrderedMap&&) noexcept = default;
    InsertionOrderedMap& operator=(InsertionOrderedMap&&) noexcept = default;

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }

    const_iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
    const_iterator end() const {
        const Slot* last = slots_.data() + slots_.size();
        return {last, last};
    }

    bool contains(std::string_view key) const { return positions_.find(key) != positions_.end(); }

    const Value* find(std::string_view key) const {
        auto it = positions_.find(key);
        return it == positions_.end() ? nullptr : &slots_[it->second].value;
    }

    /// Stores `value` under `key`; returns the value it replaced, if any.
    std::optional<Value> insertOrAssign(std::string key, Value value) {
        auto [it, inserted] = positions_.try_emplace(std::move(key), slots_.size());
        if (!inserted) {
            return std::exchange(slots_[it->second].value, std::move(value));
        }
        slots_.push_back(Slot{&it->first, std::move(value)});
        return std::nullopt;
    }

    /// Removes `key` and returns its value; none when it was absent.
    std::optional<Value> take(std::string_view key) {
        auto it = positions_.find(key);
        if (it == positions_.end()) return std::nullopt;
        Slot& slot = slots_[it->second];
        std::optional<Value> value(std::move(slot.value));
        slot.key = nullptr;
        slot.value = Value{};
        positions_.erase(it);
        ++deadSlots_;
        compactIfSparse();
        return value;
    }

    bool erase(std::string_view key) { return take(key).has_value(); }

    void clear() {
        slots_.clear();
        positions_.clear();
        deadSlots_ = 0;
    }

    void reserve(std::size_t count) {
        slots_.reserve(count);
        positions_.reserve(count);
    }

  private:
    struct KeyHash {
        using is_transparent = void;
        // Not noexcept on purpose: libstdc++ then keeps each key's hash in its node, so a
        // lookup or an insertion compares stored hashes instead of hashing again every key
        // (a whole path) it passes in the bucket. At 100,000 paths that was the largest part
        // of reading an index.
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };

    void compactIfSparse() {
        if (deadSlots_ < 64 || deadSlots_ < positions_.size()) return;
        std::vector<Slot> live;
        live.reserve(positions_.size());
        for (Slot& slot : slots_) {
            if (slot.key == nullptr) continue;
            positions_.find(*slot.key)->second = live.size();
            live.push_back(std::move(slot));
        }
        slots_ = std::move(live);
        deadSlots_ = 0;
    }

    std::vector<Slot> slots_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> positions_;
    std::size_t deadSlots_ = 0;
};

}  // namespace quillvex
