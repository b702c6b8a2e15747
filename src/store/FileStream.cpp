/*
 * Serves a stored file, or one run of it, in pieces, after a checking step that hands out nothing.
 * The constructor picks one of three sources: a chunked blob, a box with known block digests, or a
 * box that needs two passes. verify() has to run before read(), because for the two-pass box it
 * checks the tag and fills the digest that the end of a partial read is compared with. read() then
 * moves position_ towards end_, and asks before each piece whether the vault is still open.
 */
#include "store/FileStream.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "crypto/CryptoEngine.h"
#include "store/backend/StorageError.h"

namespace quillvex {
namespace {

constexpr std::uint64_t kBlock = 16;

}  // namespace

FileStream::FileStream(std::unique_ptr<BlobReader> reader, const SecureBytes& key,
                       PathClaims::Hold hold, VaultOpenToken vault, std::size_t chunk,
                       const std::optional<ByteRange>& range,
                       std::shared_ptr<const CheckedBoxes::Digests> checked)
    : reader_(std::move(reader)),
      hold_(std::move(hold)),
      vault_(std::move(vault)),
      chunk_(std::max<std::size_t>(chunk, 1)) {
    chunked_ = ChunkedBlobReader::open(*reader_, key);
    if (chunked_) {
        size_ = chunked_->size();
    } else {
        if (reader_->size() < CryptoEngine::kSealOverhead) {
            throw std::runtime_error("Encrypted data is too short");
        }
        size_ = reader_->size() - CryptoEngine::kSealOverhead;
        header_.resize(CryptoEngine::kSealOverhead);
        reader_->readAt(0, header_);
        // The digests are used only if their count fits the box's length; otherwise the box goes
        // through the full first pass. A box of 2.5 MiB needs three.
        if (checked && checked->size() == CheckedBoxReader::blockCount(size_)) {
            checkedBox_.emplace(*reader_, key, header_, std::move(checked));
        } else {
            checker_ = std::make_unique<BlobTagCheck>(key, header_);
            digester_ = std::make_unique<BoxBlockDigester>(key, header_);
        }
    }
    end_ = size_;
    if (range) {
        const auto span = range->within(size_);
        satisfiable_ = span.has_value();
        if (!span) {
            end_ = 0;
            chunked_.reset();
            checkedBox_.reset();
            return;  // nothing to hand out: no second pass
        }
        offset_ = span->offset;
        end_ = span->offset + span->length;
    }
    position_ = offset_;
    if (chunked_ || checkedBox_) return;
    // offset_ and end_ must be final here, since whole() compares them. An opener that starts at
    // the first byte can check the tag itself at the end; one that starts inside the box cannot,
    // hence the two digests below.
    if (whole()) {
        opener_ = std::make_unique<BlobOpener>(key, header_);
        return;
    }
    // Offset 100 gives block 6, with 4 bytes of keystream to step over.
    opener_ = std::make_unique<BlobOpener>(BlobOpener::fromBlock(key, header_, offset_ / kBlock));
    // The keystream starts at the run's block; step it on to the run's first byte.
    std::array<std::uint8_t, kBlock> skipped{};
    opener_->decrypt(std::span(skipped).first(offset_ % kBlock), skipped.data());
    OPENSSL_cleanse(skipped.data(), skipped.size());
    firstDigest_ = std::make_unique<CiphertextDigest>(key, header_);
    secondDigest_ = std::make_unique<CiphertextDigest>(key, header_);
}

void FileStream::requireVault() const {
    if (!vaultStillOpen(vault_))
        throw StorageError("The vault was locked while the file was being read");
}

void FileStream::verify() {
    if (!checker_) {
        // A chunked blob, or a box checked before: the run's start is opened now, so a damage
        // there fails before anything was handed out; for a chunked blob the last chunk too,
        // so a file cut short or extended (its last chunk no longer opens as the last) does.
        std::array<std::uint8_t, 1> probe{};
        if (chunked_ && size_ > 0) chunked_->read(size_ - 1, probe);
        if (chunked_ && end_ > offset_) chunked_->read(offset_, probe);
        if (checkedBox_ && end_ > offset_) checkedBox_->read(offset_, probe);
        OPENSSL_cleanse(probe.data(), probe.size());
        return;
    }
    Bytes scratch(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, size_)));
    const auto checker = std::move(checker_);
    for (std::uint64_t at = 0; at < size_;) {
        requireVault();
        const auto piece = std::span(
            scratch.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), size_ - at)));
        reader_->readAt(CryptoEngine::kSealOverhead + at, piece);
        checker->update(piece);
        digester_->update(piece);
        if (firstDigest_) {
            // The part of this piece that lies in the run.
            const auto from = std::clamp(offset_, at, at + piece.size());
            const auto to = std::clamp(end_, at, at + piece.size());
            firstDigest_->update(piece.subspan(static_cast<std::size_t>(from - at),
                                               static_cast<std::size_t>(to - from)));
        }
        at += piece.size();
    }
    // The block digests are kept only past this point, so learned() does not offer those of a box
    // whose tag failed.
    if (!checker->matches()) throw AuthenticationError();
    learned_ = digester_->finish();
    digester_.reset();
    if (firstDigest_) {
        checkedDigest_ = firstDigest_->finish();
        firstDigest_.reset();
    }
}

bool FileStream::secondPassMatches() {
    if (!secondDigest_) return opener_->finish();
    const auto digest = secondDigest_->finish();
    return CRYPTO_memcmp(digest.data(), checkedDigest_.data(), digest.size()) == 0;
}

std::size_t FileStream::read(std::span<std::uint8_t> out) {
    // The opener is dropped after the last piece, so a box read in two passes ends here; the other
    // sources end through a count of 0.
    if (!opener_ && !chunked_ && !checkedBox_) return 0;
    requireVault();
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), chunk_, remaining()}));
    const auto piece = out.first(count);
    if (chunked_ || checkedBox_) {
        if (chunked_) chunked_->read(position_, piece);
        if (checkedBox_) checkedBox_->read(position_, piece);
        position_ += count;
        return count;
    }
    reader_->readAt(CryptoEngine::kSealOverhead + position_, piece);
    if (secondDigest_) secondDigest_->update(piece);
    opener_->decrypt(piece, piece.data());
    // Also true on the first call for an empty box read in two passes, so its tag is checked again
    // even though no byte comes out.
    if (position_ + count == end_) {
        const bool authentic = secondPassMatches();
        opener_.reset();
        if (!authentic) {
            // The decrypted piece is already in the caller's memory, so it is zeroed before the
            // throw.
            std::fill(piece.begin(), piece.end(), std::uint8_t{0});
            throw AuthenticationError();
        }
    }
    position_ += count;
    return count;
}

}  // namespace quillvex
