// A power cut at every moment of a workload, in the manner of the crash-consistency studies of
// file systems: the workload's file operations are recorded, and for every prefix of them the
// states a power cut could leave are rebuilt. Only flushed data and flushed folder entries are
// certain; every later change may be lost, kept, or (for written bytes) torn.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include "PowerCutRecorder.h"
#include "StoreTestSupport.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::FileEvent;
using test::FileTree;
using test::Portion;
using test::RecordingFileOperations;

/// What a vault shows: each file's path and content.
using VaultFiles = std::map<std::string, Bytes>;

/// The vault as acknowledged when the first `events` file events had happened.
struct Checkpoint {
    std::size_t events;
    std::string step;
    VaultFiles files;
};

/// What a store opened on a crash state found there.
struct Reopened {
    std::string problem;  // empty when the vault opened and every entry had its blob
    VaultFiles files;
};

Bytes powerCutPattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

std::string describe(const VaultFiles& files) {
    std::ostringstream text;
    for (const auto& [path, content] : files) text << " " << path << "(" << content.size() << ")";
    return files.empty() ? " nothing" : text.str();
}

/// Which of the optional events a crash state keeps. Every subset when there are few; else
/// each event kept or lost alone, torn alone, and a fixed pseudo-random sample.
std::vector<std::vector<Portion>> portionsToTry(const std::vector<bool>& tearable,
                                                std::uint32_t seed) {
    const std::size_t count = tearable.size();
    std::vector<std::vector<Portion>> choices{std::vector(count, Portion::kWhole),
                                              std::vector(count, Portion::kNone)};
    for (std::size_t i = 0; i < count; ++i) {
        for (const Portion base : {Portion::kWhole, Portion::kNone}) {
            for (const Portion alone : {Portion::kNone, Portion::kTorn, Portion::kWhole}) {
                if (alone == base || (alone == Portion::kTorn && !tearable[i])) continue;
                choices.emplace_back(count, base)[i] = alone;
            }
        }
    }
    if (count <= 6) {
        for (std::uint32_t mask = 0; mask < (1u << count); ++mask) {
            auto& choice = choices.emplace_back(count, Portion::kNone);
            for (std::size_t i = 0; i < count; ++i) {
                if (mask & (1u << i)) choice[i] = Portion::kWhole;
            }
        }
    }
    std::mt19937 random(seed);
    for (int sample = 0; sample < 32; ++sample) {
        auto& choice = choices.emplace_back(count, Portion::kNone);
        for (std::size_t i = 0; i < count; ++i) {
            choice[i] = static_cast<Portion>(random() % 3);
            if (choice[i] == Portion::kTorn && !tearable[i]) choice[i] = Portion::kWhole;
        }
    }
    return choices;
}

/// Rebuilds the crash states of a recorded workload and opens a vault on each.
class CrashStates {
  public:
    CrashStates(std::vector<FileEvent> events, std::vector<Checkpoint> checkpoints,
                const SecureBytes& key)
        : events_(std::move(events)), checkpoints_(std::move(checkpoints)), key_(key) {}

    /// Checks a crash after each number of events; returns how many distinct states it opened.
    std::size_t checkEveryCrashPoint() {
        // Enough failures tell the story; exploring on would only cost time.
        for (std::size_t crashAt = 0; crashAt <= events_.size() && failures_ < 100; ++crashAt) {
            check(crashAt);
        }
        return outcomes_.size();
    }

    std::size_t failures() const { return failures_; }
    const std::string& firstFailures() const { return report_; }

  private:
    void check(std::size_t crashAt) {
        std::vector<std::size_t> optional;
        std::vector<bool> tearable;
        for (std::size_t i = 0; i < crashAt; ++i) {
            if (test::isFlushedBefore(events_, i, crashAt)) continue;
            optional.push_back(i);
            tearable.push_back(events_[i].kind == FileEvent::Kind::kWrite);
        }
        const auto [before, inFlight] = acknowledgedAt(crashAt);
        std::set<std::uint64_t> seen;
        for (const auto& portions : portionsToTry(tearable, static_cast<std::uint32_t>(crashAt))) {
            FileTree tree;
            std::size_t next = 0;
            for (std::size_t i = 0; i < crashAt; ++i) {
                const bool isOptional = next < optional.size() && optional[next] == i;
                tree.apply(events_[i], isOptional ? portions[next++] : Portion::kWhole);
            }
            if (!seen.insert(tree.fingerprint()).second) continue;
            const Reopened& found = reopen(tree);
            std::string problem = found.problem;
            if (problem.empty() && found.files != before->files &&
                (inFlight == nullptr || found.files != inFlight->files)) {
                problem =
                    "found" + describe(found.files) + ", acknowledged" + describe(before->files);
            }
            if (!problem.empty()) fail(crashAt, optional, portions, inFlight, problem);
        }
    }

    /// The last acknowledged checkpoint, and the operation under way (if any) at the crash.
    std::pair<const Checkpoint*, const Checkpoint*> acknowledgedAt(std::size_t crashAt) const {
        std::size_t last = 0;
        while (last + 1 < checkpoints_.size() && checkpoints_[last + 1].events <= crashAt) ++last;
        const bool underWay = checkpoints_[last].events < crashAt && last + 1 < checkpoints_.size();
        return {&checkpoints_[last], underWay ? &checkpoints_[last + 1] : nullptr};
    }

    /// Opens a vault on `tree`; each distinct state once.
    const Reopened& reopen(const FileTree& tree) {
        const std::uint64_t fingerprint = tree.fingerprint();
        if (const auto it = outcomes_.find(fingerprint); it != outcomes_.end()) return it->second;
        const fs::path root = scratch_.path() / "vault";
        fs::remove_all(root);
        fs::create_directory(root);
        tree.materialise(root);
        Reopened found;
        try {
            VaultStore store;
            store.attach(key_, std::make_shared<LocalStorageBackend>(root));
            if (store.storedIndexNotOpenable()) found.problem = "the stored index does not open";
            const VaultIndex index = store.indexSnapshot();
            for (const auto& [path, entry] : index.files()) {
                if (!fs::exists(root / "data" / entry.uuid)) {
                    found.problem = "the index names the missing blob of " + std::string(path);
                    break;
                }
                found.files.emplace(path, store.readFile(path).value());
            }
        } catch (const std::exception& e) {
            found.problem = std::string("the vault does not open: ") + e.what();
        }
        return outcomes_.emplace(fingerprint, std::move(found)).first->second;
    }

    void fail(std::size_t crashAt, const std::vector<std::size_t>& optional,
              const std::vector<Portion>& portions, const Checkpoint* inFlight,
              const std::string& problem) {
        if (failures_++ >= 3) return;
        std::ostringstream text;
        text << "Crash after " << crashAt << " events"
             << (inFlight ? " during '" + inFlight->step + "'" : std::string()) << ": " << problem
             << "\n  unflushed events (- lost, ~ torn, + kept):";
        for (std::size_t i = 0; i < optional.size(); ++i) {
            text << "\n    "
                 << "-~+"[static_cast<int>(portions[i])] << " #" << optional[i] << " "
                 << events_[optional[i]].describe();
        }
        report_ += text.str() + "\n";
    }

    std::vector<FileEvent> events_;
    std::vector<Checkpoint> checkpoints_;
    const SecureBytes& key_;
    TempDir scratch_;
    std::unordered_map<std::uint64_t, Reopened> outcomes_;
    std::size_t failures_ = 0;
    std::string report_;
};

fs::path emptyFolder(fs::path path) {
    fs::create_directory(path);
    return path;
}

/// Runs the store's operations on a recorded folder and notes what each one acknowledged.
class RecordedVault {
  public:
    RecordedVault() {
        store_.attach(key_, std::make_shared<LocalStorageBackend>(root_, files_));
        acknowledge("attach");
    }

    /// Runs `operation`, then applies `change` to what the vault must show from now on.
    void step(const std::string& name, const std::function<void(VaultStore&)>& operation,
              const std::function<void(VaultFiles&)>& change) {
        operation(store_);
        change(expected_);
        acknowledge(name);
    }

    CrashStates crashStates() {
        store_.detach();
        return CrashStates(files_.events(), checkpoints_, key_);
    }

  private:
    void acknowledge(const std::string& step) {
        checkpoints_.push_back({files_.checkpoint(), step, expected_});
    }

    SecureBytes key_ = CryptoEngine().randomKey();
    TempDir dir_;
    fs::path root_ = emptyFolder(dir_.path() / "vault");
    RecordingFileOperations files_{root_};
    VaultStore store_;
    VaultFiles expected_;
    // Before anything was written, a crash leaves an empty folder: a new, empty vault.
    std::vector<Checkpoint> checkpoints_{{0, "start", {}}};
};

void renameBelow(VaultFiles& files, const std::string& from, const std::string& to) {
    VaultFiles renamed;
    for (auto& [path, content] : files) {
        const bool below = path == from || path.starts_with(from + "/");
        renamed[below ? to + path.substr(from.size()) : path] = std::move(content);
    }
    files = std::move(renamed);
}

void removeBelow(VaultFiles& files, const std::string& path) {
    std::erase_if(files, [&](const auto& file) {
        return file.first == path || file.first.starts_with(path + "/");
    });
}

TEST(VaultStorePowerCutTest, EveryCrashStateHoldsWhatWasAcknowledged) {
    RecordedVault vault;
    const auto write = [&](const std::string& path, const Bytes& content) {
        vault.step(
            "write " + path, [&](VaultStore& store) { store.writeFile(path, content); },
            [&](VaultFiles& files) { files[path] = content; });
    };
    const auto move = [&](const std::string& from, const std::string& to) {
        vault.step(
            "move " + from + " to " + to,
            [&](VaultStore& store) { ASSERT_TRUE(store.move(from, to)); },
            [&](VaultFiles& files) {
                removeBelow(files, to);
                renameBelow(files, from, to);
            });
    };
    const auto remove = [&](const std::string& path) {
        vault.step(
            "remove " + path, [&](VaultStore& store) { ASSERT_TRUE(store.remove(path)); },
            [&](VaultFiles& files) { removeBelow(files, path); });
    };

    write("/notes.txt", bytesOf("first notes"));
    write("/docs/report.bin", powerCutPattern(20000, 1));
    write("/notes.txt", bytesOf("second notes, longer than the first"));  // replaces its blob
    vault.step(
        "make /empty", [](VaultStore& store) { ASSERT_TRUE(store.makeDirectory("/empty")); },
        [](VaultFiles&) {});
    vault.step(
        "copy /docs/report.bin",
        [](VaultStore& store) { ASSERT_TRUE(store.copy("/docs/report.bin", "/docs/copy.bin")); },
        [](VaultFiles& files) { files["/docs/copy.bin"] = files["/docs/report.bin"]; });
    move("/docs", "/papers");
    move("/notes.txt", "/papers/report.bin");  // replaces a file: its blob goes
    remove("/papers/copy.bin");
    write("/notes.txt", powerCutPattern(3000, 2));
    remove("/papers");
    write("/last.txt", bytesOf("written after the deletes"));

    CrashStates states = vault.crashStates();
    const std::size_t opened = states.checkEveryCrashPoint();
    ::testing::Test::RecordProperty("distinct_crash_states", static_cast<int>(opened));
    EXPECT_EQ(states.failures(), 0u) << states.firstFailures();
    // Far more states than operations: the unflushed events were really explored.
    EXPECT_GT(opened, 50u);
}

}  // namespace
}  // namespace quillvex
