#pragma once

// ChildProcess on POSIX: posix_spawn, and poll() over the output pipes.
// Include "support/ChildProcess.h".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quillvex {

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!extraEnv.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [k, v] : extraEnv) env.push_back(k + "=" + v);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~ChildProcess() {
        if (!exitCode_) {
            kill();
            wait();
        }
        closeInput();
        ::close(stdout_);
        ::close(stderr_);
    }

    void write(const std::string& text) { (void)!::write(stdin_, text.data(), text.size()); }
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    /// Stops reading standard output, as a reader that goes away does (`| head -c 100`):
    /// the program's next write there meets a pipe without a reader.
    void closeOutput() {
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
        outDone_ = true;
    }
    /// Ctrl+C, as a user presses it in a terminal.
    void interrupt() { signal(SIGINT); }
    /// The polite request to stop, as a service manager or `kill` sends it.
    void terminate() { signal(SIGTERM); }
    void kill() { signal(SIGKILL); }
    /// Once reaped, the process id may belong to someone else: only a child not yet reaped
    /// (running, or ended and waiting to be reaped) is signalled.
    void signal(int sig) {
        if (!status_) ::kill(pid_, sig);
    }
    pid_t pid() const { return pid_; }

    /// Whether the program still runs; does not wait.
    bool running() {
        if (status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = status;
        return false;
    }

    /// Reads standard output until it holds `needle` (true) or the time runs out / it ends.
    bool waitForOutput(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out_.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) return out_.find(needle) != std::string::npos;
        }
        return true;
    }

    /// Closes input, collects all output and waits for the exit code.
    int wait() {
        if (exitCode_) return *exitCode_;
        closeInput();
        while (pump(-1)) {
        }
        if (!status_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = status;
        }
        exitCode_ = WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
        return *exitCode_;
    }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    /// One round of reading; false once both streams have ended.
    bool pump(int timeoutMs) {
        pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        if (outDone_ && errDone_) return false;
        if (::poll(fds, 2, timeoutMs) <= 0) return !(outDone_ && errDone_) && timeoutMs < 0;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? outDone_ : errDone_) = true;
            } else {
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
            }
        }
        return !(outDone_ && errDone_);
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    bool outDone_ = false, errDone_ = false;
    std::string out_, err_;
    std::optional<int> status_;  // as waitpid gave it, once reaped
    std::optional<int> exitCode_;
};

}  // namespace quillvex
