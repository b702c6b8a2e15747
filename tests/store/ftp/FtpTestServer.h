#pragma once

// Starts the pyftpdlib server of ftp_test_server.py on a free loopback port, for the FTP
// backend's tests and benchmarks. Header-only so the benchmarks can use it too.
//
// The server hangs on a lifeline, a loopback connection to this object: it reports its port
// there and ends when the line closes, and the line closing tells that the server has ended.
// So the server is started, stopped and awaited the same way on Linux and in the Windows build
// run under Wine, where the server is a Linux program without a process handle.

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../support/HostProgram.h"
#include "store/ftp/FtpSettings.h"

namespace quillvex::testing {

class FtpTestServer {
  public:
    static constexpr const char* kUser = "vaultuser";
    static constexpr const char* kPassword = "s3cret-Pa55";

    /// The Python that has pyftpdlib (Debian's, not a private one earlier in PATH), or none.
    static std::optional<std::string> python() {
#ifdef _WIN32
        // Under Wine the test's own peers are Linux programs, looked for where Debian puts them.
        if (HostProgram::exists("/usr/bin/python3") &&
            HostProgram::exists("/usr/lib/python3/dist-packages/pyftpdlib/__init__.py")) {
            return std::string("/usr/bin/python3");
        }
#else
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const std::string probe =
                std::string(candidate) + " -c 'import pyftpdlib' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return std::string(candidate);
        }
#endif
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
        using boost::asio::ip::tcp;
        tcp::acceptor acceptor(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        const std::string errorLog = (workFolder_ / "ftp_server_stderr.txt").string();
        ProcessCommand command{*interpreter,
                               {HostProgram::path(scriptPath()),
                                "--root", HostProgram::path(root_),
                                "--user", kUser,
                                "--password", kPassword,
                                "--port", std::to_string(port),
                                "--log", HostProgram::path(commandLogPath()),
                                "--error-log", HostProgram::path(errorLog),
                                "--lifeline", std::to_string(acceptor.local_endpoint().port())}};
        for (const auto& fault : faults) {
            command.args.push_back("--fault");
            command.args.push_back(fault);
        }
        if (uploadLimit > 0) {
            command.args.push_back("--upload-limit");
            command.args.push_back(std::to_string(uploadLimit));
        }
        process_ = HostProgram::start(command);
        lifeline_ = std::make_unique<tcp::socket>(io_);
        bool connected = false;
        acceptor.async_accept(*lifeline_, [&](const boost::system::error_code& error) {
            connected = !error;
        });
        runFor(kStartTime, acceptor);
        port_ = connected ? readPort() : -1;
        if (port_ <= 0) {
            lifeline_.reset();
            if (process_) process_->kill();
            process_.reset();
            throw std::runtime_error("the FTP test server did not start; see " + errorLog);
        }
    }

    /// Ends the server (if still running) and returns once it has ended.
    void stop() {
        if (lifeline_) {
            boost::system::error_code ignored;
            lifeline_->shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        }
        waitForExit();
    }

    /// Waits until the server has ended by itself (a fault that stops it); false when it
    /// still runs after a generous time.
    bool waitForExit() {
        bool ended = true;
        if (lifeline_) {
            // The server sends nothing after its port: the line's end is the server's.
            ended = false;
            std::array<char, 64> discard;
            const auto onEnd = [&](const boost::system::error_code& error, std::size_t) {
                // Cancelled at the time limit: the server still runs.
                ended = error && error != boost::asio::error::operation_aborted;
            };
            boost::asio::async_read(*lifeline_, boost::asio::buffer(discard), onEnd);
            runFor(kEndTime, *lifeline_);
            lifeline_.reset();
        }
        if (process_) {
            if (!ended) process_->kill();
            process_->wait();
            process_.reset();
        }
        return ended;
    }

    int port() const { return port_; }
    const std::filesystem::path& root() const { return root_; }

    FtpSettings settings(std::string remotePath = "vaults/alpha") const {
        return settingsAt(port_, std::move(remotePath));
    }
    /// The settings of a server of this kind on `port`.
    static FtpSettings settingsAt(int port, std::string remotePath) {
        FtpSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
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
        return std::filesystem::path(QUILLVEX_SOURCE_DIR) / "tests/store/ftp/ftp_test_server.py";
#else
        return std::filesystem::path(__FILE__).parent_path() / "ftp_test_server.py";
#endif
    }
    std::filesystem::path commandLogPath() const { return workFolder_ / "ftp_commands.txt"; }

    static constexpr auto kStartTime = std::chrono::seconds(15);
    static constexpr auto kEndTime = std::chrono::seconds(15);

    /// Runs the pending operation on `object` until it completes or `limit` passes (then it
    /// is cancelled, and its handler has run when this returns).
    template <typename IoObject>
    void runFor(std::chrono::seconds limit, IoObject& object) {
        io_.restart();
        io_.run_for(limit);
        if (!io_.stopped()) {
            boost::system::error_code ignored;
            object.cancel(ignored);
            io_.restart();
            io_.run();
        }
    }

    /// The first line on the lifeline: the port the server listens on.
    int readPort() {
        boost::asio::streambuf received;
        bool complete = false;
        boost::asio::async_read_until(
            *lifeline_, received, '\n',
            [&](const boost::system::error_code& error, std::size_t) { complete = !error; });
        runFor(kStartTime, *lifeline_);
        std::string line;
        std::istream in(&received);
        if (!complete || !std::getline(in, line)) return -1;
        try {
            return std::stoi(line);
        } catch (const std::exception&) {
            return -1;
        }
    }

    std::filesystem::path root_;
    std::filesystem::path workFolder_;
    boost::asio::io_context io_;
    std::unique_ptr<boost::asio::ip::tcp::socket> lifeline_;
    std::unique_ptr<ProcessHandle> process_;
    int port_ = 0;
};

}  // namespace quillvex::testing
