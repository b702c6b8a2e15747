#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
#include "support/TempDir.h"

namespace quillvex {

const std::string kCli = QUILLVEX_CLI_PROGRAM;
/// The address a serving run prints, with the server's login of that run.
inline const std::string kAddressPattern =
    R"(WebDAV: (http://quillvex:[0-9a-f]{64}@127\.0\.0\.1:\d+/))";

/// One user's machine: a configuration folder, a vault folder and a mount root, all temporary.
class CliEndToEndTest : public ::testing::Test {
  protected:
    std::vector<std::string> cli(std::vector<std::string> args) {
        args.insert(args.begin(), {kCli, "--config-dir", (home.path() / "config").string()});
        return args;
    }
    std::map<std::string, std::string> env() {
        auto variables = extraEnv;
        variables.insert({{"HOME", home.path().string()},
                          {"QUILLVEX_MOUNT_ROOT", (home.path() / "mnt").string()}});
        return variables;
    }
    /// Runs to the end with `input` on standard input.
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& args,
                                      const std::string& input = "") {
        auto child = std::make_unique<ChildProcess>(cli(args), env());
        child->write(input);
        child->wait();
        return child;
    }
    std::vector<std::string> createVault(int level,
                                         const std::string& password = "correct horse 1") {
        auto child = run({"create", "--vault", vault.string(), "--level", std::to_string(level),
                          "--password-stdin"},
                         password + "\n");
        EXPECT_EQ(child->wait(), 0) << child->err();
        const auto phrases = printedPhrases(child->out());
        EXPECT_EQ(phrases.size(), 3u) << child->out();
        return phrases;
    }
    /// The numbered backup phrases in a creation's output.
    static std::vector<std::string> printedPhrases(const std::string& out) {
        std::vector<std::string> phrases;
        const std::regex line(R"(^([123])\. ((?:[a-z]+ ){32}[a-z]+)$)");
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);) {
            std::smatch m;
            if (std::regex_match(l, m, line)) phrases.push_back(m[2]);
        }
        return phrases;
    }
    /// Starts a serving run and waits for its WebDAV address.
    std::pair<std::unique_ptr<ChildProcess>, std::string> serve(
        const std::vector<std::string>& args, const std::string& input) {
        auto child = std::make_unique<ChildProcess>(cli(args), env());
        child->write(input);
        child->closeInput();
        EXPECT_TRUE(child->waitForOutput("/\n")) << child->out() << child->err();
        std::smatch m;
        const std::string out = child->out();
        if (!std::regex_search(out, m, std::regex(kAddressPattern))) return {std::move(child), ""};
        return {std::move(child), m[1]};
    }
    /// PUTs `text` as `name` through a serving run's WebDAV address; the HTTP status.
    static unsigned upload(const std::string& url, const std::string& name,
                           const std::string& text) {
        return testing::putText(url + name, text);
    }
    /// The body of a GET of `name` (empty when it fails).
    static std::string download(const std::string& url, const std::string& name) {
        return testing::getText(url + name);
    }
    static std::string contentOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static unsigned statusOf(const std::string& method, const std::string& url) {
        return testing::httpRequest(method, url).status;
    }
    /// The PROPFIND answer listing a folder and its children.
    static std::string listing(const std::string& folderUrl) {
        return testing::httpRequest("PROPFIND", folderUrl, {}, {{"Depth", "1"}}).body;
    }

    TempDir home;
    std::filesystem::path vault = home.path() / "vault";
    /// More variables of every run (the buses a test starts).
    std::map<std::string, std::string> extraEnv;
};

}  // namespace quillvex
