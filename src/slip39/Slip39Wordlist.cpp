/*
 * Maps indices to words by direct lookup and words to indices by binary search, over one table
 * whose order is checked at compile time.
 */
#include "slip39/Slip39Wordlist.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quillvex {
namespace {

constexpr std::array<std::string_view, Slip39Wordlist::kSize> kWords = {
#include "slip39/Slip39WordlistTable.inc"
};

// indexOf() searches by bisection, which holds only while the table stays sorted.
static_assert(std::ranges::is_sorted(kWords));
// Equal neighbours would pass the sort check, yet a search would only ever find the first of them.
static_assert(std::ranges::adjacent_find(kWords) == kWords.end());

}  // namespace

std::string_view Slip39Wordlist::word(std::uint16_t index) {
    if (index >= kSize) throw std::out_of_range("SLIP-0039 word index out of range");
    return kWords[index];
}

std::optional<std::uint16_t> Slip39Wordlist::indexOf(std::string_view word) {
    const auto found = std::ranges::lower_bound(kWords, word);
    if (found == kWords.end() || *found != word) return std::nullopt;
    return static_cast<std::uint16_t>(found - kWords.begin());
}

}  // namespace quillvex
