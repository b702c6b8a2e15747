/*
 * Turns a share into words and back by packing its fields into 10-bit word indices. Encoding
 * range-checks the fields, packs header and value, appends the checksum and joins the words with
 * spaces. Decoding looks the words up, checks the length, verifies the checksum and only then
 * unpacks the group and member fields and the value. Both directions reserve the index buffer to
 * full size before the first push, because only its final storage is wiped.
 */
#include "slip39/Slip39Mnemonic.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "slip39/Rs1024.h"
#include "slip39/Slip39Constants.h"
#include "slip39/Slip39Error.h"
#include "slip39/Slip39Wordlist.h"

namespace quillvex {
namespace {

using slip39::kChecksumWords;
using slip39::kHeaderWords;
using slip39::kRadixBits;

constexpr std::uint32_t kWordMask = (1u << kRadixBits) - 1;

/// Word indices carry the share value, so they are wiped when they go out of scope.
class WordIndices {
  public:
    WordIndices() = default;
    WordIndices(const WordIndices&) = delete;
    WordIndices& operator=(const WordIndices&) = delete;
    ~WordIndices() { OPENSSL_cleanse(words_.data(), words_.size() * sizeof(std::uint16_t)); }

    void reserve(std::size_t count) { words_.reserve(count); }
    // Keeps only the low 10 bits, so callers may pass a number with higher bits still set.
    void push(std::uint32_t word) {
        words_.push_back(static_cast<std::uint16_t>(word & kWordMask));
    }
    std::size_t size() const { return words_.size(); }
    std::uint16_t operator[](std::size_t i) const { return words_[i]; }
    std::span<const std::uint16_t> all() const { return words_; }
    std::span<const std::uint16_t> range(std::size_t from, std::size_t count) const {
        return std::span<const std::uint16_t>(words_).subspan(from, count);
    }

  private:
    std::vector<std::uint16_t> words_;
};

/// Two words holding 20 bits, most significant first.
void pushTwentyBits(WordIndices& words, std::uint32_t value) {
    words.push(value >> kRadixBits);
    words.push(value);
}

std::uint32_t twentyBits(const WordIndices& words, std::size_t at) {
    return (static_cast<std::uint32_t>(words[at]) << kRadixBits) | words[at + 1];
}

int wordCountFor(std::size_t byteCount) {
    return static_cast<int>((byteCount * 8 + kRadixBits - 1) / kRadixBits);
}

/// The value, big-endian, left-padded with zero bits up to a whole number of words.
void pushValue(WordIndices& words, const SecureBytes& value) {
    const int paddingBits =
        wordCountFor(value.size()) * kRadixBits - static_cast<int>(value.size()) * 8;
    std::uint32_t pending = 0;  // at most 17 bits are ever pending
    // The padding counts as zero bits already pending. For 16 bytes it is 2, so the first byte
    // fills a whole word; the total is a multiple of 10, so nothing is left over after the last
    // byte.
    int pendingBits = paddingBits;
    for (const std::uint8_t byte : value) {
        pending = (pending << 8) | byte;
        pendingBits += 8;
        if (pendingBits >= kRadixBits) {
            pendingBits -= kRadixBits;
            words.push(pending >> pendingBits);
            pending &= (1u << pendingBits) - 1;
        }
    }
}

/// Inverse of pushValue(); the padding bits must be zero.
SecureBytes readValue(std::span<const std::uint16_t> words, int paddingBits) {
    // Padding sits at the top of the first word: with 2 bits of it, that word must be below 256.
    if (paddingBits > 0 && (words.front() >> (kRadixBits - paddingBits)) != 0) {
        throw Slip39Error("Invalid mnemonic padding.");
    }
    SecureBytes value((words.size() * kRadixBits - paddingBits) / 8);
    std::size_t written = 0;
    std::uint32_t pending = 0;
    int pendingBits = -paddingBits;  // the (zero) padding bits are never emitted
    for (const std::uint16_t word : words) {
        pending = (pending << kRadixBits) | word;
        pendingBits += kRadixBits;
        // A word can finish two bytes: 6 bits left over plus 10 make 16.
        while (pendingBits >= 8) {
            pendingBits -= 8;
            value[written++] = static_cast<std::uint8_t>(pending >> pendingBits);
            pending &= (1u << pendingBits) - 1;
        }
    }
    return value;
}

/// Lower-cases the text and looks each single-space separated word up; an empty word (from a
/// doubled, leading or trailing space) is not in the list either.
void lookUpWords(std::string_view mnemonic, WordIndices& words) {
    // Reserved up front so no reallocation leaves an unwiped copy behind.
    words.reserve(std::ranges::count(mnemonic, ' ') + 1);
    std::string word;
    auto flush = [&] {
        const auto index = Slip39Wordlist::indexOf(word);
        // Wiped before the index is tested, so a rejected word is cleared too.
        OPENSSL_cleanse(word.data(), word.size());
        if (!index) throw Slip39Error("Invalid mnemonic word.");
        words.push(*index);
        word.clear();
    };
    for (const char c : mnemonic) {
        if (c == ' ') {
            flush();
        } else {
            // Only A to Z are folded; a tab or line break becomes part of the word and makes the
            // lookup fail.
            word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    // The last word has no space after it. Empty text also ends here, as one empty word that is
    // refused.
    flush();
}

// Throws std::invalid_argument, not Slip39Error, so a handler for rejected mnemonics does not
// catch a badly filled share.
void requireRange(int value, int low, int high, const char* what) {
    if (value < low || value > high) {
        throw std::invalid_argument(std::string("SLIP-0039 share field out of range: ") + what);
    }
}

}  // namespace

SecretString Slip39Mnemonic::encode(const Slip39Share& share) {
    // The packing below ORs fields together without masking, so a value too wide would spill into
    // its neighbour.
    requireRange(share.identifier, 0, (1 << slip39::kIdentifierBits) - 1, "identifier");
    requireRange(share.iterationExponent, 0, (1 << slip39::kIterationExponentBits) - 1,
                 "iteration exponent");
    requireRange(share.groupIndex, 0, slip39::kMaxShareCount - 1, "group index");
    requireRange(share.groupThreshold, 1, slip39::kMaxShareCount, "group threshold");
    requireRange(share.groupCount, 1, slip39::kMaxShareCount, "group count");
    requireRange(share.memberIndex, 0, slip39::kMaxShareCount - 1, "member index");
    requireRange(share.memberThreshold, 1, slip39::kMaxShareCount, "member threshold");

    WordIndices words;
    words.reserve(kHeaderWords + wordCountFor(share.value.size()) + kChecksumWords);
    // Fifteen identifier bits, one flag bit and four exponent bits: identifier 1, extendable,
    // exponent 2 gives 32 + 16 + 2 = 50, stored as words 0 and 50.
    pushTwentyBits(words, (std::uint32_t{share.identifier} << 5) |
                              (std::uint32_t{share.extendable} << 4) |
                              static_cast<std::uint32_t>(share.iterationExponent));
    // Storing thresholds and counts minus one lets 1..16 fit in 4 bits. Group index 1 in a 2-of-3
    // split, member index 0 and member threshold 2 pack to 0x11201, which is words 68 and 513.
    std::uint32_t parameters = static_cast<std::uint32_t>(share.groupIndex);
    for (const int field : {share.groupThreshold - 1, share.groupCount - 1, share.memberIndex,
                            share.memberThreshold - 1}) {
        parameters = (parameters << 4) | static_cast<std::uint32_t>(field);
    }
    pushTwentyBits(words, parameters);
    pushValue(words, share.value);
    for (const auto word : Rs1024::checksum(words.all(), share.extendable)) words.push(word);

    SecretString text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) text += ' ';
        text += Slip39Wordlist::word(words[i]);
    }
    return text;
}

Slip39Share Slip39Mnemonic::decode(std::string_view mnemonic) {
    WordIndices words;
    lookUpWords(mnemonic, words);

    const int count = static_cast<int>(words.size());
    // Must come before any header word is read by position. The minimum is 4 + 13 + 3 = 20 words.
    if (count < slip39::kMinMnemonicWords) {
        throw Slip39Error("Invalid mnemonic length. The length of each mnemonic must be at least " +
                          std::to_string(slip39::kMinMnemonicWords) + " words.");
    }
    // The share value is a whole number of 16-bit units, so at most 8 bits can be padding.
    const int valueWords = count - kHeaderWords - kChecksumWords;
    // 20 words leave 13 for the value, 130 bits, so 2 are padding; 21 words leave 140 bits and a
    // remainder of 12, which is refused; 22 words carry 18 bytes with 6 bits of padding.
    const int paddingBits = (valueWords * kRadixBits) % 16;
    if (paddingBits > 8) throw Slip39Error("Invalid mnemonic length.");

    Slip39Share share;
    const std::uint32_t idExp = twentyBits(words, 0);
    share.identifier = static_cast<std::uint16_t>(idExp >> 5);
    share.extendable = (idExp >> 4) & 1;
    share.iterationExponent = static_cast<int>(idExp & 0xF);
    // The flag has to be read first because the checksum depends on it; a mistyped word is
    // reported here, before the group and member fields are judged.
    if (!Rs1024::verify(words.all(), share.extendable)) {
        throw Slip39Error("Invalid mnemonic checksum.");
    }

    const std::uint32_t parameters = twentyBits(words, slip39::kIdExpWords);
    share.groupIndex = static_cast<int>((parameters >> 16) & 0xF);
    share.groupThreshold = static_cast<int>((parameters >> 12) & 0xF) + 1;
    share.groupCount = static_cast<int>((parameters >> 8) & 0xF) + 1;
    share.memberIndex = static_cast<int>((parameters >> 4) & 0xF);
    share.memberThreshold = static_cast<int>(parameters & 0xF) + 1;
    if (share.groupThreshold > share.groupCount) {
        throw Slip39Error("Invalid mnemonic. Group threshold cannot be greater than group count.");
    }
    share.value = readValue(words.range(kHeaderWords, valueWords), paddingBits);
    return share;
}

}  // namespace quillvex
