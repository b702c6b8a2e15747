#pragma once

// Two writers on one vault, each a VaultStore in a process of its own, for the tests that
// several devices (or programs) writing to one vault lose nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "store/StorageBackend.h"
#include "store/VaultStore.h"
#include "vault/crypto/Bytes.h"
#include "vault/crypto/SecureBytes.h"

namespace quillvex::test {

class TwoWriters {
  public:
    using BackendMaker = std::function<std::shared_ptr<StorageBackend>()>;
    static constexpr const char* kNames[2] = {"alpha", "beta"};
    static constexpr const char* kShared = "/shared.txt";

    /// What `writer` writes to `item`: distinct for every writer and item.
    static Bytes content(const std::string& writer, const std::string& item) {
        return toBytes(writer + " wrote " + item + " " + std::string(300, writer[0]));
    }

    /// Both writers attach (so each works from the index as it was then), then both at once
    /// write kShared and `filesEach` files of their own, each write a store of the index.
    static void run(const SecureBytes& key, const BackendMaker& backend, int filesEach) {
        pid_t children[2];
        int ready[2][2];
        int go[2][2];
        for (int w = 0; w < 2; ++w) {
            ASSERT_EQ(pipe(ready[w]), 0);
            ASSERT_EQ(pipe(go[w]), 0);
            children[w] = fork();
            ASSERT_GE(children[w], 0);
            if (children[w] == 0)
                writeAsChild(key, backend, kNames[w], filesEach, ready[w][1], go[w][0]);
            close(ready[w][1]);
            close(go[w][0]);
        }
        for (int w = 0; w < 2; ++w) {
            char signal = 0;
            EXPECT_EQ(read(ready[w][0], &signal, 1), 1) << kNames[w] << " did not attach";
        }
        for (int w = 0; w < 2; ++w) EXPECT_EQ(write(go[w][1], "g", 1), 1);
        for (int w = 0; w < 2; ++w) {
            int status = 0;
            ASSERT_EQ(waitpid(children[w], &status, 0), children[w]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kNames[w] << " failed";
            close(ready[w][0]);
            close(go[w][1]);
        }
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
    [[noreturn]] static void writeAsChild(const SecureBytes& key, const BackendMaker& backend,
                                          const std::string& name, int filesEach, int ready,
                                          int go) {
        int code = 0;
        try {
            VaultStore store;
            store.attach(key, backend());
            char signal = 0;
            if (write(ready, "r", 1) != 1 || read(go, &signal, 1) != 1) _exit(3);
            store.writeFile(kShared, content(name, kShared));
            for (int i = 0; i < filesEach; ++i) {
                const std::string path = "/" + name + "/file-" + std::to_string(i);
                store.writeFile(path, content(name, path));
            }
            store.detach();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
            code = 1;
        }
        std::fflush(stderr);
        _exit(code);
    }
};

}  // namespace quillvex::test
