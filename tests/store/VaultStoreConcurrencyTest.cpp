#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "StoreTestSupport.h"

namespace quillvex {
namespace {

using test::bytesOf;
using test::filePaths;

class VaultStoreConcurrencyTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    template <class Body>
    static void runThreads(int count, Body body) {
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
        for (auto& thread : threads) thread.join();
    }

    /// The paths of `index` without their order: a journal record holds the new state of each
    /// path it touched, so a path removed and added again by changes that shared one record
    /// keeps its old place when the record is replayed, where memory moved it to the end.
    static std::set<std::string> pathSet(std::vector<std::string> paths) {
        return {paths.begin(), paths.end()};
    }

    /// Stored index holds the paths of memory, every entry's blob opens to a plaintext of its
    /// size, and no blob is left without an entry.
    void expectConsistent() {
        const VaultIndex memory = store.indexSnapshot();
        const VaultIndex stored = storedIndex();
        EXPECT_EQ(pathSet(filePaths(stored)), pathSet(filePaths(memory)));
        EXPECT_EQ(pathSet(test::directoryPaths(stored)), pathSet(test::directoryPaths(memory)));
        EXPECT_EQ(blobNames(), referencedBlobs(stored));
        for (const auto& [path, entry] : memory.files()) {
            const auto content = store.readFile(path);
            ASSERT_TRUE(content.has_value()) << path;
            EXPECT_EQ(content->size(), entry.size) << path;
        }
    }
};

TEST_F(VaultStoreConcurrencyTest, ConcurrentWritersLoseNothingAndIndexesAreStoredInOrder) {
    std::mutex recordMutex;
    std::vector<std::size_t> storedFileCounts;
    backend->afterWrite = [&](const std::string& path) {
        if (!path.starts_with("metadata.")) return;
        const auto index = storedIndex();
        std::lock_guard lock(recordMutex);
        storedFileCounts.push_back(index.files().size());
    };
    constexpr int kThreads = 8, kFiles = 30;
    runThreads(kThreads, [&](int t) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = std::to_string(t) + "-" + std::to_string(i);
            store.writeFile("/own" + std::to_string(t) + "/" + name, bytesOf("own " + name));
            store.writeFile("/shared/" + name, bytesOf("shared " + name));
        }
    });

    EXPECT_EQ(store.indexSnapshot().files().size(), std::size_t(kThreads * kFiles * 2));
    // Only files are added, so an index stored later never holds fewer of them.
    EXPECT_TRUE(std::is_sorted(storedFileCounts.begin(), storedFileCounts.end()));
    EXPECT_EQ(storedFileCounts.back(), std::size_t(kThreads * kFiles * 2));

    auto reopened = reopen();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(reopened->readFile("/own" + std::to_string(t) + "/" + name),
                      bytesOf("own " + name));
            EXPECT_EQ(reopened->readFile("/shared/" + name), bytesOf("shared " + name));
        }
    }
    expectConsistent();
}

TEST_F(VaultStoreConcurrencyTest, ChangesWaitingForAStoreShareTheNextOne) {
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool holding = true, entered = false;
    std::atomic<int> indexWrites{0};
    backend->beforeWrite = [&](const std::string& path, std::span<const std::uint8_t>) {
        if (!path.starts_with("metadata.")) return;
        ++indexWrites;
        std::unique_lock lock(gateMutex);
        entered = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return !holding; });
    };

    std::thread first([&] { store.writeFile("/first", bytesOf("1")); });
    {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return entered; });
    }
    constexpr int kWaiting = 6;
    std::vector<std::thread> waiting;
    for (int k = 0; k < kWaiting; ++k) {
        waiting.emplace_back([&, k] { store.writeFile("/g" + std::to_string(k), bytesOf("g")); });
    }
    // Every waiting change is in memory before the held store is let go.
    for (int k = 0; k < kWaiting; ++k) {
        while (!store.isFile("/g" + std::to_string(k))) std::this_thread::yield();
    }
    {
        std::lock_guard lock(gateMutex);
        holding = false;
    }
    gateChanged.notify_all();
    first.join();
    for (auto& thread : waiting) thread.join();

    EXPECT_EQ(indexWrites.load(), 2);  // the held one, then one for all six
    EXPECT_EQ(storedIndex().files().size(), std::size_t(kWaiting + 1));
}

TEST_F(VaultStoreConcurrencyTest, WritersOfOneFileLeaveEntryAndBlobInStep) {
    runThreads(6, [&](int t) {
        for (int i = 0; i < 15; ++i) {
            store.writeFile("/same", Bytes(std::size_t(100 * t + i), std::uint8_t('a' + t)));
        }
    });
    const FileEntry entry = *store.fileEntry("/same");
    const Bytes content = store.readFile("/same").value();
    ASSERT_EQ(content.size(), entry.size);
    EXPECT_EQ(content, Bytes(entry.size, content.empty() ? 0 : content[0]));
    EXPECT_EQ(blobNames().size(), 1u);
    expectConsistent();
}

TEST_F(VaultStoreConcurrencyTest, ReadersNeverSeeAHalfMovedDirectory) {
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) store.writeFile("/A/f" + std::to_string(i), bytesOf("x"));
    std::atomic<bool> done{false};
    std::atomic<int> halfSeen{0};
    std::thread mover([&] {
        for (int round = 0; round < 30; ++round) {
            EXPECT_TRUE(store.move(round % 2 ? "/B" : "/A", round % 2 ? "/A" : "/B"));
        }
        done = true;
    });
    runThreads(2, [&](int) {
        while (!done) {
            int inA = 0, inB = 0;
            const VaultIndex snapshot = store.indexSnapshot();
            for (const auto& [path, entry] : snapshot.files()) {
                (path.starts_with("/A/") ? inA : inB)++;
            }
            if (!((inA == kFiles && inB == 0) || (inA == 0 && inB == kFiles))) ++halfSeen;
            std::this_thread::yield();  // let the mover in: readers are favoured by the lock
        }
    });
    mover.join();
    EXPECT_EQ(halfSeen.load(), 0);
    expectConsistent();
}

/// Runs a move or copy that may meet a file where it would put a directory or the other way
/// round: the store refuses those, changing nothing.
template <class Operation>
void refusedWhenKindsClash(const Operation& operation) {
    try {
        operation();
    } catch (const PathKindClashError&) {
    }
}

// Random operations from several threads on a few overlapping paths: whatever order they
// run in, the index, the stored index and the blobs must agree at the end.
TEST_F(VaultStoreConcurrencyTest, MixedOperationsKeepIndexAndBlobsInStep) {
    runThreads(6, [&](int t) {
        std::mt19937 random(1000 + t);
        const auto somePath = [&] {
            return "/d" + std::to_string(random() % 3) + "/f" + std::to_string(random() % 4);
        };
        const auto someDir = [&] { return "/d" + std::to_string(random() % 3); };
        for (int step = 0; step < 60; ++step) {
            switch (random() % 7) {
                case 0:
                case 1:
                    store.writeFile(somePath(), Bytes(random() % 300, std::uint8_t(t)));
                    break;
                case 2:
                    store.remove(random() % 4 ? somePath() : someDir());
                    break;
                case 3:
                    refusedWhenKindsClash([&] { store.move(somePath(), somePath()); });
                    break;
                case 4:
                    refusedWhenKindsClash([&] {
                        store.copy(random() % 2 ? somePath() : someDir(), someDir() + "x");
                    });
                    break;
                case 5:
                    store.makeDirectory(someDir() + "/m");
                    break;
                default: {
                    // Reads run between the changes and must never meet a torn blob.
                    const auto content = store.readFile(somePath());
                    if (content) {
                        EXPECT_LT(content->size(), 300u);
                    }
                }
            }
        }
    });
    expectConsistent();
    auto reopened = reopen();
    EXPECT_EQ(pathSet(filePaths(reopened->indexSnapshot())),
              pathSet(filePaths(store.indexSnapshot())));
}

}  // namespace
}  // namespace quillvex
