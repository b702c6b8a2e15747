#pragma once

// Starts the pyftpdlib server of ftp_test_server.py on a free loopback port, for the FTP
// backend's tests and benchmarks. Header-only so the benchmarks can use it too.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/FtpSettings.h"

extern char** environ;

namespace quillvex::testing {

class FtpTestServer {
  public:
    static constexpr const char* kUser = "vaultuser";
    static constexpr const char* kPassword = "s3cret-Pa55";

    /// The Python that has pyftpdlib (Debian's, not a private one earlier in PATH), or none.
    static std::optional<std::string> python() {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const std::string probe =
                std::string(candidate) + " -c 'import pyftpdlib' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return std::string(candidate);
        }
        return std::nullopt;
    }

    /// `root` is served; `workFolder` receives the command log and the server's messages.
    FtpTestServer(std::filesystem::path root, std::filesystem::path workFolder)
        : root_(std::move(root)), workFolder_(std::move(workFolder)) {}
    ~FtpTestServer() { stop(); }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    /// Bytes per second each upload may take; 0 for no limit. Read at start().
    int uploadLimit = 0;

    /// Starts the server with the given faults (see ftp_test_server.py), on `port` or, with
    /// 0, on a free one.
    void start(const std::vector<std::string>& faults = {}, int port = 0) {
        stop();
        const auto interpreter = python();
        if (!interpreter) throw std::runtime_error("python3 with pyftpdlib is not installed");
        std::vector<std::string> args = {*interpreter, scriptPath().string(),
                                         "--root",     root_.string(),
                                         "--user",     kUser,
                                         "--password", kPassword,
                                         "--port",     std::to_string(port),
                                         "--log",      commandLogPath().string()};
        for (const auto& fault : faults) {
            args.push_back("--fault");
            args.push_back(fault);
        }
        if (uploadLimit > 0) {
            args.push_back("--upload-limit");
            args.push_back(std::to_string(uploadLimit));
        }
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string errorLog = (workFolder_ / "ftp_server_stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            pid_ = -1;
            throw std::runtime_error("could not start the FTP test server");
        }
        port_ = readPort(out[0]);
        close(out[0]);
        if (port_ <= 0) {
            stop();
            throw std::runtime_error("the FTP test server did not start; see " + errorLog);
        }
    }

    /// Kills the server (if still running) and reaps it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    /// Waits until the server has ended by itself (a fault that stops it).
    bool waitForExit() {
        if (pid_ <= 0) return true;
        const bool ended = waitpid(pid_, nullptr, 0) == pid_;
        pid_ = -1;
        return ended;
    }

    int port() const { return port_; }
    const std::filesystem::path& root() const { return root_; }

    FtpSettings settings(std::string remotePath = "vaults/alpha") const {
        FtpSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port_;
        settings.username = kUser;
        settings.password = SecureBytes(std::string_view(kPassword));
        settings.remotePath = std::move(remotePath);
        return settings;
    }

    /// Every command the server received so far, in order ("PASS ****" for the password).
    std::vector<std::string> commands() const {
        std::ifstream in(commandLogPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void clearCommands() const { std::ofstream(commandLogPath(), std::ios::trunc); }

  private:
    static std::filesystem::path scriptPath() {
#ifdef QUILLVEX_SOURCE_DIR
        // __FILE__ may be relative to the build folder (ccache's base_dir rewrites paths), and
        // tests run in folders of their own.
        return std::filesystem::path(QUILLVEX_SOURCE_DIR) / "tests/ftp/ftp_test_server.py";
#else
        return std::filesystem::path(__FILE__).parent_path() / "ftp_test_server.py";
#endif
    }
    std::filesystem::path commandLogPath() const { return workFolder_ / "ftp_commands.txt"; }

    static int readPort(int fd) {
        std::string line;
        pollfd waiting{fd, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&waiting, 1, 15000) > 0) {
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        try {
            return std::stoi(line);
        } catch (const std::exception&) {
            return -1;
        }
    }

    std::filesystem::path root_;
    std::filesystem::path workFolder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quillvex::testing
