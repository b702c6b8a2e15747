/*
 * Runs the WebDAV server's life cycle around one vault store and gives direct access to its files.
 * Starting opens the vault, then sets up threads, a fresh credential and a listener; stopping
 * closes the listener before the vault is detached. One mutex covers starting, stopping and
 * reading the password. The threads outlive a stop and are reused by the next start, until
 * destruction joins them.
 */
#include "store/dav/VaultDavServer.h"

#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "store/VaultStore.h"
#include "store/dav/DavListener.h"
#include "store/dav/DavRuntime.h"

namespace quillvex {

VaultDavServer::VaultDavServer(VaultStore& store, NativeHost& nativeHost,
                               const CryptoEngine& crypto, DavServerOptions options)
    : store_(store),
      crypto_(crypto),
      options_(std::move(options)),
      activity_(options_.activityLog),
      quota_(nativeHost, options_.quotaClock),
      handler_(store, quota_, activity_, crypto) {}

VaultDavServer::~VaultDavServer() {
    stop();
    // Joins the threads while the handler and the other members they may use still exist; members
    // are destroyed only after this body.
    runtime_.reset();
}

void VaultDavServer::start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) {
    std::lock_guard lock(lifecycleMutex_);
    // A second start while running changes nothing; its key and backend are ignored.
    if (listener_) return;
    try {
        store_.attach(masterKey, std::move(backend));
        // Served, it would list as empty: a user who sees every file gone may act on that.
        if (store_.storedIndexNotOpenable()) throw IndexNotOpenableError();
        if (!runtime_) {
            runtime_ =
                std::make_unique<DavRuntime>(options_.networkThreads, options_.workerThreads);
        }
        auto credential = std::make_shared<const DavCredential>(DavCredential::random(crypto_));
        auto listener = std::make_shared<DavListener>(
            runtime_->io(), runtime_->workers(), handler_,
            DavConnectionLimits{options_.maxBodyBytes, options_.idleTimeout,
                                options_.maxConnections},
            credential);
        listener->start();
        // The members are set only after the listener has started, so a start that fails earlier
        // leaves no listener behind and can be tried again.
        listener_ = std::move(listener);
        credential_ = std::move(credential);
        port_ = listener_->port();
    } catch (...) {
        // Any failure after this point in the attempt, including the index check, closes the vault
        // again before the error reaches the caller.
        store_.detach();
        throw;
    }
}

void VaultDavServer::storeFile(std::string_view path, std::istream& content) {
    auto blob = store_.beginWrite();
    if (!blob) throw StorageError("No vault is open");
    std::vector<std::uint8_t> piece(PendingBlob::kChunk);
    while (content) {
        content.read(reinterpret_cast<char*>(piece.data()),
                     static_cast<std::streamsize>(piece.size()));
        // The last read usually comes up short and sets the stream's fail state, so the byte count
        // decides what is appended: two and a half pieces take three reads.
        const auto got = static_cast<std::size_t>(content.gcount());
        if (got > 0) blob->append(std::span(piece.data(), got));
    }
    // Checked before finishWrite, so content cut off by a read error is not stored as a complete
    // file.
    if (content.bad())
        throw StorageError("The content of " + std::string(path) + " could not be read");
    store_.finishWrite(path, std::move(*blob));
}

std::optional<bool> VaultDavServer::holdsContent(std::string_view path, std::istream& content) {
    const auto entry = store_.fileEntry(path);
    if (!entry) return std::nullopt;
    const Bytes given{std::istreambuf_iterator<char>(content), std::istreambuf_iterator<char>()};
    // Comparing sizes first spares reading the stored file when the lengths already differ.
    if (given.size() != entry->size) return false;
    const auto stored = store_.readFile(path);
    if (!stored) return std::nullopt;
    return *stored == given;
}

void VaultDavServer::stop() {
    std::lock_guard lock(lifecycleMutex_);
    port_ = 0;
    // Emptying `listener_` is what lets a later start run, and makes a repeated stop skip the
    // close.
    if (auto listener = std::exchange(listener_, nullptr)) listener->close();
    credential_.reset();
    store_.detach();
}

SecretString VaultDavServer::password() const {
    std::lock_guard lock(lifecycleMutex_);
    // Empty while the server is stopped; each successful start brings a new password.
    return credential_ ? credential_->password() : SecretString();
}

}  // namespace quillvex
