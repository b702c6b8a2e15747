/*
 * Keeps a file's content as 64 KiB blocks and maps reads and writes at any offset onto them. Bytes
 * are reached through block(), which hands out a block in memory_ or, past memoryBlocks_, the one
 * spilled block held in plain form in openBlock_. Moving to another spilled block first seals the
 * present one into the temporary file if it changed, then loads the wanted one, so even a read may
 * write to that file. size_ alone says where the content ends.
 */
#include "store/fuse/FuseWriteBuffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "crypto/CryptoEngine.h"

namespace quillvex {
namespace {

constexpr std::size_t kBox = FuseWriteBuffer::kBlock + CryptoEngine::kSealOverhead;

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, const std::uint8_t* data, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const auto written = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("Cannot write the drive's temporary file");
        }
        data += written;
        length -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void readAll(int fd, std::uint8_t* data, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const auto got = ::pread(fd, data, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throwErrno("Cannot read the drive's temporary file");
        data += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

}  // namespace

// The limit rounds up to whole blocks: 100000 bytes keep 2 blocks in memory, and 0 keeps none.
FuseWriteBuffer::FuseWriteBuffer(const CryptoEngine& crypto, std::filesystem::path spillFolder,
                                 std::size_t memoryLimit)
    : crypto_(crypto),
      spillFolder_(std::move(spillFolder)),
      memoryBlocks_((memoryLimit + kBlock - 1) / kBlock) {}

FuseWriteBuffer::~FuseWriteBuffer() {
    if (fd_ >= 0) ::close(fd_);
}

// Slots count from the first block beyond memory: with 256 memory blocks, block 258 is slot 2, at
// 2 * kBox. An index below memoryBlocks_ would wrap around, so callers pass spilled ones only.
std::uint64_t FuseWriteBuffer::slotOffset(std::size_t index) const {
    return static_cast<std::uint64_t>(index - memoryBlocks_) * kBox;
}

void FuseWriteBuffer::ensureSpillFile() {
    if (fd_ >= 0) return;
    // An unnamed file: nothing to clean up after a crash, nothing another process can open.
    fd_ = ::open(spillFolder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // Not every file system supports O_TMPFILE. There a named file is made and unlinked at
        // once; its content lives on through fd_ until that is closed.
        std::string name = (spillFolder_ / "quillvex-write-XXXXXX").string();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) throwErrno("Cannot create the drive's temporary file");
        ::unlink(name.c_str());
    }
    key_ = crypto_.randomKey();
}

// The block counts as unchanged only once its box is written, so a failed write leaves it open and
// still marked. The file is first made here, when a changed block has to give way to another.
void FuseWriteBuffer::sealOpenBlock() {
    if (openIndex_ == kNone || !openChanged_) return;
    ensureSpillFile();
    const Bytes box = crypto_.seal(openBlock_.span(), key_);
    writeAll(fd_, box.data(), box.size(), slotOffset(openIndex_));
    const auto slot = openIndex_ - memoryBlocks_;
    if (sealed_.size() <= slot) sealed_.resize(slot + 1, false);
    sealed_[slot] = true;
    openChanged_ = false;
}

void FuseWriteBuffer::openSpilled(std::size_t index) {
    if (openIndex_ == index) return;
    sealOpenBlock();
    if (openBlock_.size() != kBlock) openBlock_ = SecureBytes(kBlock);
    const auto slot = index - memoryBlocks_;
    if (slot < sealed_.size() && sealed_[slot]) {
        if (boxBuffer_.size() != kBox) boxBuffer_ = SecureBytes(kBox);
        readAll(fd_, boxBuffer_.data(), kBox, slotOffset(index));
        // The box opens in its own buffer: if authentication throws, openBlock_ still holds the
        // block that openIndex_ names.
        const auto plain = crypto_.openInPlace({boxBuffer_.data(), kBox}, key_);
        std::memcpy(openBlock_.data(), plain.data(), kBlock);
    } else {
        std::memset(openBlock_.data(), 0, kBlock);
    }
    openIndex_ = index;
    openChanged_ = false;
}

// Spans of spilled blocks share openBlock_, so one is good only until another spilled block is
// asked for.
std::span<std::uint8_t> FuseWriteBuffer::block(std::size_t index) {
    if (index < memoryBlocks_) {
        if (memory_.size() <= index) memory_.resize(index + 1);
        auto& held = memory_[index];
        if (held.size() != kBlock) held = SecureBytes(kBlock);  // zero-filled
        return {held.data(), kBlock};
    }
    openSpilled(index);
    return {openBlock_.data(), kBlock};
}

// Splits the bytes at block borders: 10 bytes at offset 65530 put 6 at the end of block 0 and 4 at
// the start of block 1.
void FuseWriteBuffer::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t at = offset + done;
        const auto index = static_cast<std::size_t>(at / kBlock);
        const auto within = static_cast<std::size_t>(at % kBlock);
        const auto count = std::min(kBlock - within, bytes.size() - done);
        auto target = block(index);
        std::memcpy(target.data() + within, bytes.data() + done, count);
        // Must come after block(), since loading a block clears the flag; unmarked, the new bytes
        // would be lost when the next block is opened.
        if (index >= memoryBlocks_) openChanged_ = true;
        done += count;
    }
    size_ = std::max(size_, offset + bytes.size());
}

std::size_t FuseWriteBuffer::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset >= size_) return 0;
    const auto total =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    std::size_t done = 0;
    while (done < total) {
        const std::uint64_t at = offset + done;
        const auto index = static_cast<std::size_t>(at / kBlock);
        const auto within = static_cast<std::size_t>(at % kBlock);
        const auto count = std::min(kBlock - within, total - done);
        // Holes in memory are answered with zeros directly, as block() would allocate them.
        const bool absent =
            index < memoryBlocks_ ? index >= memory_.size() || memory_[index].empty() : false;
        if (absent) {
            std::memset(out.data() + done, 0, count);
        } else {
            const auto source = block(index);
            std::memcpy(out.data() + done, source.data() + within, count);
        }
        done += count;
    }
    return total;
}

void FuseWriteBuffer::resize(std::uint64_t size) {
    if (size < size_) {
        // Bytes past the end must read as zeros should the file grow again.
        const auto first = static_cast<std::size_t>((size + kBlock - 1) / kBlock);
        if (first < memory_.size()) memory_.resize(first);
        // Dropping the marks is enough: a box left in the file is never opened again without one.
        if (first >= memoryBlocks_) {
            if (first - memoryBlocks_ < sealed_.size()) sealed_.resize(first - memoryBlocks_);
        } else {
            sealed_.clear();
        }
        // The open block is forgotten before block() runs below, which would otherwise seal it and
        // mark its slot again.
        if (openIndex_ != kNone && openIndex_ >= first) {
            openIndex_ = kNone;
            openChanged_ = false;
        }
        // Cutting to 70000 bytes keeps blocks 0 and 1 and clears block 1 from byte 4464 on.
        if (const auto within = static_cast<std::size_t>(size % kBlock); within != 0) {
            const auto index = static_cast<std::size_t>(size / kBlock);
            const bool absent =
                index < memoryBlocks_ && (index >= memory_.size() || memory_[index].empty());
            if (!absent) {
                auto tail = block(index);
                std::memset(tail.data() + within, 0, kBlock - within);
                if (index >= memoryBlocks_) openChanged_ = true;
            }
        }
    }
    size_ = size;
}

// Goes through read(), so holes and unsealed changes are included. The piece is reused, so the
// sink must copy what it keeps; empty content gives no call.
void FuseWriteBuffer::forEachPiece(const std::function<void(std::span<const std::uint8_t>)>& sink) {
    SecureBytes piece(kBlock);
    for (std::uint64_t at = 0; at < size_; at += kBlock) {
        const auto count = read(at, {piece.data(), kBlock});
        sink({piece.data(), count});
    }
}

}  // namespace quillvex
