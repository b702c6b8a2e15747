#pragma once

// Two writers on one vault, each a VaultStore in a process of its own, for the tests that
// several devices (or programs) writing to one vault lose nothing. The writers are a scenario of
// the test binary (ChildScenario.h) that builds its backend from text: the binary registers
// it with writerScenario().

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "ChildScenario.h"
#include "crypto/Bytes.h"
#include "crypto/SecureBytes.h"
#include "store/VaultStore.h"
#include "store/backend/StorageBackend.h"

namespace quillvex::test {

class TwoWriters {
  public:
    using BackendMaker = std::function<std::shared_ptr<StorageBackend>(const ScenarioArgs&)>;
    static constexpr const char* kNames[2] = {"alpha", "beta"};
    static constexpr const char* kShared = "/shared.txt";

    /// What `writer` writes to `item`: distinct for every writer and item.
    static Bytes content(const std::string& writer, const std::string& item) {
        return toBytes(writer + " wrote " + item + " " + std::string(300, writer[0]));
    }

    /// The writer's side, for the binary to register under a name of its own: `backend` makes
    /// the writer's backend from the arguments that run() was given for it.
    static Scenario writerScenario(BackendMaker backend) {
        return [backend](const ScenarioArgs& args) {
            const ScenarioArgs backendArgs(args.begin() + 3, args.end());
            return write(keyFromText(args.at(0)), backend(backendArgs), args.at(1),
                         std::stoi(args.at(2)));
        };
    }

    /// Both writers attach (so each works from the index as it was then), then both at once
    /// write kShared and `filesEach` files of their own, each write a store of the index.
    /// `scenario` is the name the writers are registered under.
    static void run(const std::string& scenario, const SecureBytes& key,
                    const ScenarioArgs& backendArgs, int filesEach) {
        std::unique_ptr<ChildProcess> writers[2];
        for (int w = 0; w < 2; ++w) {
            ScenarioArgs args = {keyText(key), kNames[w], std::to_string(filesEach)};
            args.insert(args.end(), backendArgs.begin(), backendArgs.end());
            writers[w] = startScenario(scenario, args);
        }
        for (int w = 0; w < 2; ++w) {
            EXPECT_TRUE(writers[w]->waitForOutput("attached\n", std::chrono::seconds(60)))
                << kNames[w] << " did not attach: " << writers[w]->err();
        }
        for (auto& writer : writers) {
            writer->write("go\n");
            writer->closeInput();
        }
        for (int w = 0; w < 2; ++w)
            EXPECT_EQ(writers[w]->wait(), 0) << kNames[w] << " failed: " << writers[w]->err();
    }

    /// Every file of both writers is in `store` with its bytes, and kShared holds one
    /// writer's content while a conflict copy beside it holds the other's.
    static void expectEverythingOfBoth(VaultStore& store, int filesEach) {
        for (const char* name : kNames) {
            for (int i = 0; i < filesEach; ++i) {
                const std::string path = "/" + std::string(name) + "/file-" + std::to_string(i);
                const auto bytes = store.readFile(path);
                ASSERT_TRUE(bytes.has_value()) << path << " is lost";
                EXPECT_EQ(*bytes, content(name, path)) << path;
            }
        }
        std::set<Bytes> shared;
        for (const auto& child : store.listChildren("/")) {
            if (child.isDirectory) continue;
            if (child.path == kShared || child.path.starts_with("/shared (conflict ")) {
                shared.insert(*store.readFile(child.path));
            }
        }
        EXPECT_EQ(shared,
                  (std::set<Bytes>{content(kNames[0], kShared), content(kNames[1], kShared)}));
    }

  private:
    /// Attaches, says so, waits for the word to go and writes.
    static int write(const SecureBytes& key, const std::shared_ptr<StorageBackend>& backend,
                     const std::string& name, int filesEach) {
        VaultStore store;
        store.attach(key, backend);
        std::printf("attached\n");
        std::fflush(stdout);
        std::string go;
        if (!std::getline(std::cin, go)) return 3;
        store.writeFile(kShared, content(name, kShared));
        for (int i = 0; i < filesEach; ++i) {
            const std::string path = "/" + name + "/file-" + std::to_string(i);
            store.writeFile(path, content(name, path));
        }
        store.detach();
        return 0;
    }
};

}  // namespace quillvex::test
