// An old index put back (a sync tool's conflict copy, a backup restored, a server serving an
// old copy) never costs the files written after it.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SeenIndexMemory.h"
#include "store/index/IsoTimestamp.h"
#include "support/FileTime.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bytesOf;

/// What a device remembers of a vault, in memory.
class RememberedIndex : public SeenIndexMemory {
  public:
    std::optional<Seen> newest() const override { return seen; }
    void remember(const Seen& newer) override { seen = newer; }

    std::optional<Seen> seen;
};

/// The full index of `vault` as stored now, as if it had been stored `age` ago: sealed again
/// with that time inside.
Bytes indexStoredAgo(const test::VaultFixture& vault, std::chrono::hours age) {
    VaultIndex index = vault.fullIndex();
    auto lineage = index.lineage();
    lineage.storedAt = formatIsoTimestamp(std::chrono::system_clock::now() - age);
    index.setLineage(lineage);
    return vault.crypto.seal(bytesOf(VaultIndexCodec::encode(index)), vault.key);
}

// The index of three days ago is put back (its file new) over one that names two files
// written two days ago. A device that saw the newer index refuses to open the vault and says
// why; one that never saw it opens the old index, and its collection deletes neither file.
TEST(VaultStoreStaleIndexTest, AnOldIndexPutBackCostsNoFileWrittenAfterIt) {
    for (const bool deviceSawNewer : {true, false}) {
        SCOPED_TRACE(deviceSawNewer ? "seen here" : "never seen here");
        test::VaultFixture vault;
        auto memory = std::make_shared<RememberedIndex>();
        vault.store.detach();
        vault.store.setSeenIndexMemory(memory);
        vault.attach();
        vault.store.writeFile("/early.txt", bytesOf("early"));
        vault.store.detach();
        const Bytes oldIndex = indexStoredAgo(vault, 72h);
        vault.attach();
        vault.store.writeFile("/later-1.txt", bytesOf("later 1"));
        vault.store.writeFile("/later-2.txt", bytesOf("later 2"));
        vault.store.detach();
        ASSERT_TRUE(memory->seen.has_value());
        const auto blobs = vault.blobNames();
        ASSERT_EQ(blobs.size(), 3u);

        LocalStorageBackend(vault.root()).write(vaultlayout::kIndexName, oldIndex);
        for (const auto& name : blobs) {
            quillvex::testing::setModificationTime(vault.root() / "data" / name,
                                                   fs::file_time_type::clock::now() - 48h);
        }
        VaultStore device;
        if (deviceSawNewer) device.setSeenIndexMemory(memory);
        if (deviceSawNewer) {
            try {
                device.attach(vault.key, std::make_shared<LocalStorageBackend>(vault.root()));
                ADD_FAILURE() << "the old index was opened";
            } catch (const IndexRolledBackError& e) {
                EXPECT_NE(std::string(e.what()).find(
                              "The vault index is older than one this device has seen"),
                          std::string::npos)
                    << e.what();
            }
        } else {
            device.attach(vault.key, std::make_shared<LocalStorageBackend>(vault.root()));
            device.awaitCollection();
            EXPECT_EQ(device.readFile("/early.txt"), bytesOf("early"));
        }
        device.detach();
        EXPECT_EQ(vault.blobNames(), blobs);
        EXPECT_EQ(vault.rawFile(vault.indexFile()), oldIndex);
    }
}

}  // namespace
}  // namespace quillvex
