// The vault store over the FTP backend: files survive a remount, and a server that stops in
// the middle of an upload leaves a stored index that refers only to complete blobs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FtpServerFixture.h"
#include "crypto/ChunkedBlobCipher.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SealedBlob.h"
#include "store/VaultStore.h"
#include "store/ftp/FtpError.h"
#include "support/FileTime.h"

namespace quillvex::testing {
namespace {

using ::testing::IsEmpty;

class FtpVaultStoreTest : public FtpServerFixture {
  protected:
    std::shared_ptr<FtpStorageBackend> sharedBackend() const {
        return std::make_shared<FtpStorageBackend>(server->settings(), std::chrono::seconds(5),
                                                   tempFolder);
    }

    std::filesystem::path vaultRoot() const { return serverRoot / "vaults" / "alpha"; }

    /// Restarts the server on the same port (so the mounted backend reaches it again).
    void restartServer(const std::vector<std::string>& faults = {}) {
        server->start(faults, server->port());
    }

    /// Mounts the vault afresh and checks that every file of the stored index has its blob
    /// on the server and opens to a plaintext of the recorded size.
    void expectStoredIndexRefersOnlyToWrittenBlobs() {
        VaultStore fresh;
        fresh.attach(key, sharedBackend());
        EXPECT_FALSE(fresh.storedIndexNotOpenable());
        const VaultIndex index = fresh.indexSnapshot();
        for (const auto& [path, entry] : index.files()) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(std::filesystem::is_regular_file(vaultRoot() / "data" / entry.uuid));
            const auto content = fresh.readFile(path);
            ASSERT_TRUE(content.has_value());
            EXPECT_EQ(content->size(), entry.size);
        }
        fresh.detach();
    }

    bool isEntered(const std::string& uuid) const {
        for (const auto& [path, entry] : entered_.files()) {
            if (entry.uuid == uuid) return true;
        }
        return false;
    }

    SecureBytes key = CryptoEngine().randomKey();
    VaultIndex entered_;
    const Bytes first = toBytes("first version of the file");
    const Bytes second = toBytes("second, longer version of the same file");
};

TEST_F(FtpVaultStoreTest, FilesSurviveARemountAndTheServerSeesOnlySealedBytes) {
    VaultStore store;
    store.attach(key, sharedBackend());
    store.writeFile("/docs/a.txt", first);
    ASSERT_TRUE(store.copy("/docs/a.txt", "/docs/b.txt"));
    store.detach();

    VaultStore remounted;
    remounted.attach(key, sharedBackend());
    EXPECT_EQ(remounted.readFile("/docs/a.txt"), first);
    EXPECT_EQ(remounted.readFile("/docs/b.txt"), first);
    EXPECT_TRUE(remounted.isDirectory("/docs"));

    const auto a = *remounted.fileEntry("/docs/a.txt");
    const auto b = *remounted.fileEntry("/docs/b.txt");
    const Bytes blob = readLocal(vaultRoot() / "data" / a.uuid);
    EXPECT_EQ(blob, readLocal(vaultRoot() / "data" / b.uuid));  // a copy keeps the sealed bytes
    EXPECT_EQ(blob.size(), ChunkedBlobLayout::sealedLength(first.size(), 65536));
    EXPECT_EQ(std::search(blob.begin(), blob.end(), first.begin(), first.end()), blob.end());
    EXPECT_THAT(namesIn(vaultRoot()), ::testing::ElementsAre("data", "metadata.json.enc"));
    // The attach collects orphans beside the serving vault, downloading through a temporary
    // file of its own while it runs; what matters is that none stays once it has ended.
    remounted.awaitCollection();
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

// A file written and read in pieces: the sealed stream goes up from a temporary file only
// its owner can read and comes down into one, and neither stays; the blob is an ordinary one.
TEST_F(FtpVaultStoreTest, StreamedWriteAndReadPassThroughPrivateTemporaryFiles) {
    constexpr std::size_t kChunk = 4096;
    const auto onlyTempFileIsPrivate = [&] {
        const auto names = leftoverTempFiles();
        if (names.size() != 1) return false;
#ifdef _WIN32
        // Windows has no owner-only file mode: a file takes the access list of its folder,
        // which for the temporary folder is the user's own.
        return true;
#else
        const auto perms = std::filesystem::status(tempFolder / names.front()).permissions();
        return (perms & std::filesystem::perms::all) ==
               (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    };
    Bytes content(3 * kChunk + 5);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);

    VaultStore store;
    store.attach(key, sharedBackend());
    auto pending = store.beginWrite();
    ASSERT_TRUE(pending);
    for (std::size_t at = 0; at < content.size(); at += 1000) {
        pending->append(
            std::span(content).subspan(at, std::min<std::size_t>(1000, content.size() - at)));
    }
    EXPECT_TRUE(onlyTempFileIsPrivate());
    store.finishWrite("/big.bin", std::move(*pending));
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
    const auto entry = *store.fileEntry("/big.bin");
    Bytes sealed = readLocal(vaultRoot() / "data" / entry.uuid);
    const auto plaintext = openSealedBlobInPlace(CryptoEngine(), key, sealed);
    EXPECT_EQ(Bytes(plaintext.begin(), plaintext.end()), content);

    {
        auto stream = store.openFile("/big.bin", kChunk);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(onlyTempFileIsPrivate());
        Bytes read(content.size());
        std::size_t at = 0;
        while (const auto count = stream->read(std::span(read).subspan(at))) at += count;
        EXPECT_EQ(at, content.size());
        EXPECT_EQ(read, content);
    }
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());

    // Abandoned part-way: nothing goes up, nothing stays.
    auto abandoned = store.beginWrite();
    abandoned->append(content);
    abandoned.reset();
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
    EXPECT_THAT(namesIn(vaultRoot() / "data"), ::testing::ElementsAre(entry.uuid));
}

TEST_F(FtpVaultStoreTest, ServerStoppingDuringABlobUploadKeepsTheOldContent) {
    VaultStore store;
    store.attach(key, sharedBackend());
    store.writeFile("/a.txt", first);

    restartServer({"STOR=exit-mid-transfer"});
    EXPECT_THROW(store.writeFile("/a.txt", second), FtpError);
    EXPECT_TRUE(server->waitForExit());
    EXPECT_THROW(store.writeFile("/b.txt", second), FtpError);  // nobody listens any more
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
    EXPECT_FALSE(store.isFile("/b.txt"));

    restartServer();
    expectStoredIndexRefersOnlyToWrittenBlobs();
    VaultStore remounted;
    remounted.attach(key, sharedBackend());
    EXPECT_EQ(remounted.readFile("/a.txt"), first);
    EXPECT_FALSE(remounted.isFile("/b.txt"));
}

TEST_F(FtpVaultStoreTest, ServerStoppingDuringTheIndexUploadKeepsTheStoredIndexWhole) {
    VaultStore store;
    store.attach(key, sharedBackend());
    store.writeFile("/a.txt", first);
    const Bytes storedIndex = readLocal(vaultRoot() / "metadata.json.enc");

    // The first upload is the new file's blob, the second the index that would name it.
    restartServer({"STOR@2=exit-mid-transfer"});
    EXPECT_ANY_THROW(store.writeFile("/b.txt", second));
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());

    restartServer();
    EXPECT_EQ(readLocal(vaultRoot() / "metadata.json.enc"), storedIndex);
    expectStoredIndexRefersOnlyToWrittenBlobs();
    VaultStore remounted;
    remounted.attach(key, sharedBackend());
    EXPECT_EQ(remounted.readFile("/a.txt"), first);
}

// The index upload is cut off after the new file's blob arrived: the blob is nobody's and the
// index's partial file lies in the vault directory. Both stay while they are not a day older
// than the stored index (they could be an upload under way), and go at the first attach after
// an index without them has been stored.
TEST_F(FtpVaultStoreTest, LeftoversOfACutOffUploadGoOnceAnIndexWithoutThemIsStored) {
    VaultStore store;
    store.attach(key, sharedBackend());
    store.writeFile("/a.txt", first);
    restartServer({"STOR@2=exit-mid-transfer"});
    EXPECT_ANY_THROW(store.writeFile("/b.txt", second));
    store.detach();
    restartServer();

    const auto leftovers = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& folder : {vaultRoot(), vaultRoot() / "data"}) {
            for (const auto& name : namesIn(folder)) {
                // The index lock of the store the server left goes with the next store.
                const bool known = name == "data" || name == "metadata.json.enc" ||
                                   name == FtpStorageBackend::kIndexLockName;
                if (!known && !(folder.filename() == "data" && isEntered(name))) {
                    found.push_back(folder / name);
                }
            }
        }
        return found;
    };
    store.attach(key, sharedBackend());
    entered_ = store.indexSnapshot();
    const auto cutOff = leftovers();
    ASSERT_EQ(cutOff.size(), 2u) << "the blob of /b.txt and the index's partial file";

    store.writeFile("/c.txt", second);
    EXPECT_FALSE(std::filesystem::exists(vaultRoot() / FtpStorageBackend::kIndexLockName));
    // The cut-off happened more than the safety age (a day) before the stored index. One of
    // them is the journal's folder.
    const auto indexTime = std::filesystem::last_write_time(vaultRoot() / "metadata.json.enc");
    for (const auto& item : cutOff) {
        setModificationTime(item, indexTime - std::chrono::hours(25));
    }
    store.detach();
    store.attach(key, sharedBackend());
    store.awaitCollection();  // the attach collects beside the serving vault
    entered_ = store.indexSnapshot();

    EXPECT_THAT(leftovers(), IsEmpty());
    EXPECT_EQ(store.readFile("/a.txt"), first);
    EXPECT_EQ(store.readFile("/c.txt"), second);
    EXPECT_FALSE(store.isFile("/b.txt"));
}

}  // namespace
}  // namespace quillvex::testing
