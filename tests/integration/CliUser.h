#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"

namespace quillvex::testing {

/// One person's profile on this machine, driven through the built `quillvex-cli`: a home
/// folder with the configuration folder and the mount root inside it.
class CliUser {
  public:
    explicit CliUser(std::filesystem::path home) : home_(std::move(home)) {}

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path mountRoot() const { return home_ / "mnt"; }
    /// Where the runs keep the drive's cache: in this user's runtime folder.
    std::filesystem::path driveCacheRoot() const { return home_ / "run" / "quillvex"; }

    /// Runs a command to its end with `input` on standard input.
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& args,
                                      const std::string& input = "") const {
        auto child = std::make_unique<ChildProcess>(argv(args), env());
        child->write(input);
        child->wait();
        return child;
    }

    /// A serving run (unlock or recover) once it has printed its WebDAV address, or with an
    /// empty address when it ended or stalled before that.
    struct Serving {
        std::unique_ptr<ChildProcess> child;
        std::string url;
        std::optional<std::filesystem::path> mountPoint;

        /// Asks the run to lock as a service manager would (on Windows, as Ctrl+C in its
        /// console), and returns its exit code.
        int terminate() {
            // Once reaped, the process id may belong to someone else: signal only a live run.
            if (!ended) child->terminate();
            return wait();
        }
        /// Waits for the run to end by itself.
        int wait() {
            ended = true;
            return child->wait();
        }
        bool ended = false;
    };
    Serving serve(const std::vector<std::string>& args, const std::string& input) const {
        Serving serving{std::make_unique<ChildProcess>(argv(args), env()), "", std::nullopt, false};
        serving.child->write(input);
        serving.child->closeInput();
        const bool mounting = std::find(args.begin(), args.end(), "--no-mount") == args.end();
        // The address and mount lines leave the program in one flush, once the drive answers.
        if (!serving.child->waitForOutput(mounting ? "Mounted: " : "WebDAV: ")) return serving;
        const std::string out = serving.child->out();
        std::smatch m;
        if (std::regex_search(
                out, m,
                std::regex(R"(WebDAV: (http://quillvex:[0-9a-f]{64}@127\.0\.0\.1:\d+/)\n)")))
            serving.url = m[1];
        if (mounting && std::regex_search(out, m, std::regex(R"(Mounted: (.+)\n)")))
            serving.mountPoint = m[1].str();
        return serving;
    }

  private:
    std::vector<std::string> argv(std::vector<std::string> args) const {
        args.insert(args.begin(), {kCli, "--config-dir", (home_ / "config").string()});
        return args;
    }
    std::map<std::string, std::string> env() const {
        return {{"HOME", home_.string()},
                {"QUILLVEX_MOUNT_ROOT", mountRoot().string()},
                {"XDG_RUNTIME_DIR", (home_ / "run").string()}};
    }

    static inline const std::string kCli = QUILLVEX_CLI_PROGRAM;
    std::filesystem::path home_;
};

inline std::string readFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Every regular file under `root`, as paths relative to it, for checking what a vault
/// leaves on disk.
inline std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), root));
    }
    return files;
}

}  // namespace quillvex::testing
