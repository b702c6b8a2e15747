#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/Bytes.h"
#include "store/ftp/FtpClient.h"

namespace quillvex {

/// An item that grows by appends (the index journal), kept on an FTP server as a folder of
/// numbered pieces: its content is pieces "0000000000", "0000000001", ... joined, up to the
/// first number that is missing. Each piece is uploaded under a private partial name and
/// renamed into place, so it is there whole or not at all; an append is one new piece, whose
/// cost does not grow with the item, and two writers never mix bytes within one.
///
/// FTP's APPE is not used: an append that breaks off (a 450 answer, a lost connection) would
/// leave a torn end that every later append follows, which readers could never read past.
///
/// The pieces read or written are kept in memory, so a read downloads only the first piece
/// (a new one, with fresh seals, whenever the item is replaced), the last known one (which
/// tells that none was deleted) and those that are new. Callers serialise writes (the index
/// lock); this object serialises its own calls.
class FtpPieceFolder {
  public:
    /// `folders` lead from the login directory to the piece folder, whose last component is
    /// made only by writes.
    FtpPieceFolder(std::vector<std::string> folders, std::function<FtpClient()> connect,
                   std::filesystem::path tempFolder);

    /// The content; none when the first piece is absent.
    std::optional<Bytes> read();
    /// Replaces the content: the first piece goes (the item is absent from then on), then the
    /// others, highest first, then the new first piece is uploaded. Were the first piece kept
    /// until the end, a crash part way would leave a prefix of the old content, which may equal
    /// what another writer knew, and tell it that nothing was replaced.
    void write(std::span<const std::uint8_t> bytes);
    /// Adds `bytes` as the next piece, after the content as last read or written.
    void append(std::span<const std::uint8_t> bytes);
    /// Removes the first piece (the item is absent from then on), then the others, the
    /// leftovers of uploads and the folder itself.
    void remove();

    /// The name of piece `number`.
    static std::string pieceName(std::size_t number);

  private:
    std::optional<Bytes> download(std::size_t number, FtpClient& client);
    void upload(std::size_t number, std::span<const std::uint8_t> bytes);
    /// Brings pieces_ up to what the server holds.
    void refresh();
    /// Deletes the first piece and checks that it is gone.
    void removeFirstPiece();
    /// Deletes every piece numbered `from` or higher (and upload leftovers), highest first.
    void removePiecesFrom(std::size_t from);

    std::vector<std::string> folders_;
    std::function<FtpClient()> connect_;
    std::filesystem::path tempFolder_;

    std::mutex mutex_;
    std::vector<Bytes> pieces_;
    bool known_ = false;  // pieces_ is what the server held at the last read or write
};

}  // namespace quillvex
