#pragma once

// A writer on a shared vault, a VaultStore in a process of its own that the test drives one
// operation at a time: the interleavings of several devices that each work from their own view
// of the vault. The writer is a scenario of the test binary (ChildScenario.h) that builds its
// backend from text: the binary registers it with scenario().

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildScenario.h"
#include "crypto/Bytes.h"
#include "crypto/SecureBytes.h"
#include "store/VaultStore.h"
#include "store/backend/StorageBackend.h"

namespace quillvex::test {

class ScriptedWriter {
  public:
    using BackendMaker = std::function<std::shared_ptr<StorageBackend>(const ScenarioArgs&)>;

    /// The writer's side, for the binary to register under a name of its own: `backend` makes
    /// the writer's backend from the arguments the writer was started with.
    static Scenario scenario(BackendMaker backend) {
        return [backend](const ScenarioArgs& args) {
            VaultStore store;
            store.attach(keyFromText(args.at(0)),
                         backend(ScenarioArgs(args.begin() + 1, args.end())));
            std::printf("attached\n");
            std::fflush(stdout);
            std::string line;
            for (int number = 1; std::getline(std::cin, line) && line != "quit"; ++number) {
                std::string answer;
                try {
                    answer = perform(store, split(line));
                } catch (const std::exception& error) {
                    answer = std::string("error ") + error.what();
                }
                std::printf("#%d %s\nend %d\n", number, answer.c_str(), number);
                std::fflush(stdout);
            }
            store.detach();
            return 0;
        };
    }

    /// Starts a writer of `scenario` and waits until it has attached.
    ScriptedWriter(const std::string& scenario, const SecureBytes& key,
                   const ScenarioArgs& backendArgs) {
        ScenarioArgs args = {keyText(key)};
        args.insert(args.end(), backendArgs.begin(), backendArgs.end());
        process_ = startScenario(scenario, args);
        attached_ = process_->waitForOutput("attached\n", std::chrono::seconds(60));
        EXPECT_TRUE(attached_) << "the writer did not attach: " << process_->err();
    }
    ScriptedWriter(ScriptedWriter&&) noexcept = default;
    ScriptedWriter& operator=(ScriptedWriter&&) noexcept = default;
    ~ScriptedWriter() { finish(); }

    /// Each returns the writer's answer: "ok", "no" (the operation found nothing to act on),
    /// or "error " and the message.
    std::string put(const std::string& path, const std::string& text) {
        return run({"put", path, text});
    }
    std::string move(const std::string& from, const std::string& to) {
        return run({"move", from, to});
    }
    std::string copy(const std::string& from, const std::string& to) {
        return run({"copy", from, to});
    }
    std::string remove(const std::string& path) { return run({"delete", path}); }
    /// The file's text; none when the writer finds no file there or cannot read it.
    std::optional<std::string> read(const std::string& path) {
        const std::string answer = run({"read", path});
        if (!answer.starts_with("=")) return std::nullopt;
        return answer.substr(1);
    }

    /// Detaches the writer and ends its process; its exit code.
    int finish() {
        if (!process_) return -1;
        process_->write("quit\n");
        process_->closeInput();
        const int code = process_->wait();
        EXPECT_EQ(code, 0) << process_->err();
        process_.reset();
        return code;
    }

  private:
    static std::vector<std::string> split(const std::string& line) {
        std::vector<std::string> words;
        std::stringstream stream(line);
        for (std::string word; std::getline(stream, word, '\t');) words.push_back(word);
        return words;
    }

    static std::string perform(VaultStore& store, const std::vector<std::string>& words) {
        const std::string& verb = words.at(0);
        const auto done = [](bool acted) { return std::string(acted ? "ok" : "no"); };
        if (verb == "put") {
            const std::string& text = words.at(2);
            store.writeFile(words.at(1), Bytes(text.begin(), text.end()));
            return "ok";
        }
        if (verb == "move") return done(store.move(words.at(1), words.at(2)));
        if (verb == "copy") return done(store.copy(words.at(1), words.at(2)));
        if (verb == "delete") return done(store.remove(words.at(1)));
        if (verb == "read") {
            const auto bytes = store.readFile(words.at(1));
            return bytes ? "=" + std::string(bytes->begin(), bytes->end()) : "missing";
        }
        return "error unknown command " + verb;
    }

    std::string run(const std::vector<std::string>& words) {
        if (!process_ || !attached_) return "error no writer";
        std::string line;
        for (const auto& word : words) line += (line.empty() ? "" : "\t") + word;
        process_->write(line + "\n");
        const std::string number = std::to_string(++sent_);
        if (!process_->waitForOutput("end " + number + "\n", std::chrono::seconds(60))) {
            ADD_FAILURE() << "the writer did not answer " << line << ": " << process_->err();
            return "error no answer";
        }
        const std::string& out = process_->out();
        const std::string mark = "#" + number + " ";
        const auto from = out.find(mark) + mark.size();
        return out.substr(from, out.find('\n', from) - from);
    }

    std::unique_ptr<ChildProcess> process_;
    bool attached_ = false;
    int sent_ = 0;
};

}  // namespace quillvex::test
