#include "store/ftp/FtpPieceFolder.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "store/backend/StorageError.h"
#include "store/ftp/FtpTempFile.h"

namespace quillvex {
namespace {

constexpr std::size_t kNameDigits = 10;

/// The number of a piece's name; none for any other name.
std::optional<std::size_t> pieceNumber(const std::string& name) {
    if (name.size() != kNameDigits ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(name));
}

}  // namespace

FtpPieceFolder::FtpPieceFolder(std::vector<std::string> folders, std::function<FtpClient()> connect,
                               std::filesystem::path tempFolder)
    : folders_(std::move(folders)),
      connect_(std::move(connect)),
      tempFolder_(std::move(tempFolder)) {}

std::string FtpPieceFolder::pieceName(std::size_t number) {
    std::string digits = std::to_string(number);
    return std::string(kNameDigits - std::min(kNameDigits, digits.size()), '0') + digits;
}

std::optional<Bytes> FtpPieceFolder::download(std::size_t number, FtpClient& client) {
    FtpTempFile file(tempFolder_, "quillvex_download_piece", ".tmp");
    // Reading never makes the folder: a vault without one holds no such item.
    if (!client.downloadIfPresent(folders_, pieceName(number), file.stream(), false)) {
        return std::nullopt;
    }
    return file.readAll();
}

void FtpPieceFolder::upload(std::size_t number, std::span<const std::uint8_t> bytes) {
    FtpTempFile file(tempFolder_, "quillvex_upload_piece");
    file.write(bytes);
    if (!connect_().upload(folders_, pieceName(number), file.stream())) {
        throw StorageError("Failed to upload file to FTP: " + folders_.back() + "/" +
                           pieceName(number));
    }
}

void FtpPieceFolder::refresh() {
    known_ = false;
    FtpClient client = connect_();
    auto first = download(0, client);
    if (!first) {
        pieces_.clear();
        known_ = true;
        return;
    }
    if (pieces_.empty() || pieces_.front() != *first) {
        // Replaced since (its first piece carries fresh seals each time): nothing known holds.
        pieces_.assign(1, std::move(*first));
    } else if (pieces_.size() > 1) {
        // Every deletion takes piece 0 first, so the known pieces should all stand; the last
        // one is checked too, and if it is gone or changed only piece 0 is kept as known.
        const auto last = download(pieces_.size() - 1, client);
        if (!last || *last != pieces_.back()) pieces_.resize(1);
    }
    while (auto next = download(pieces_.size(), client)) pieces_.push_back(std::move(*next));
    known_ = true;
}

std::optional<Bytes> FtpPieceFolder::read() {
    std::lock_guard lock(mutex_);
    refresh();
    if (pieces_.empty()) return std::nullopt;
    Bytes content;
    for (const Bytes& piece : pieces_) content.insert(content.end(), piece.begin(), piece.end());
    return content;
}

void FtpPieceFolder::removePiecesFrom(std::size_t from) {
    FtpClient client = connect_();
    const FtpClient::FolderListing listing = client.listFolders(folders_);
    if (listing.kind == FtpClient::FolderListing::kAbsent) return;
    std::vector<std::pair<std::size_t, std::string>> doomed;
    if (listing.kind == FtpClient::FolderListing::kListed) {
        for (const std::string& name : listing.files) {
            if (const auto number = pieceNumber(name); number && *number >= from) {
                doomed.emplace_back(*number, name);
            } else if (FtpClient::isPartialUploadName(name)) {
                doomed.emplace_back(std::numeric_limits<std::size_t>::max(), name);
            }
        }
    } else {
        // A server that cannot list: the pieces that follow each other are all there can be,
        // but for those a crash left after a gap, which no reader reaches.
        for (std::size_t number = from; client.hasFile(folders_, pieceName(number)); ++number) {
            doomed.emplace_back(number, pieceName(number));
        }
    }
    if (doomed.empty()) return;
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    std::vector<std::string> names;
    for (const auto& [number, name] : doomed) names.push_back(name);
    client.deleteFiles(folders_, names);
    // A refused delete would leave an old piece that a reader takes for part of the new content.
    if (download(doomed.back().first, client)) {
        throw StorageError("Could not delete " + doomed.back().second + " from the FTP server");
    }
}

void FtpPieceFolder::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    known_ = false;
    removeFirstPiece();
    removePiecesFrom(1);
    upload(0, bytes);
    pieces_.assign(1, Bytes(bytes.begin(), bytes.end()));
    known_ = true;
}

void FtpPieceFolder::append(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (!known_) refresh();
    known_ = false;  // until the piece is known to be in place
    upload(pieces_.size(), bytes);
    pieces_.emplace_back(bytes.begin(), bytes.end());
    known_ = true;
}

void FtpPieceFolder::removeFirstPiece() {
    FtpClient client = connect_();
    client.deleteFiles(folders_, {pieceName(0)});
    if (download(0, client)) {
        throw StorageError("Could not delete " + pieceName(0) + " from the FTP server");
    }
}

void FtpPieceFolder::remove() {
    std::lock_guard lock(mutex_);
    known_ = false;
    removeFirstPiece();
    pieces_.clear();
    known_ = true;
    try {
        removePiecesFrom(0);
        std::vector<std::string> parent(folders_.begin(), folders_.end() - 1);
        connect_().removeFolder(parent, folders_.back());
    } catch (const std::exception&) {
        // The item is gone already; pieces left after the missing first one are never read,
        // and the next write deletes them.
    }
}

}  // namespace quillvex
