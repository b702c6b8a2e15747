#include "platform/linux/PosixProcessSpawner.h"

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <sstream>
#include <thread>

extern char** environ;

namespace quillvex {
namespace {

// The descriptor that carries an exec failure back to the parent sits at this number in the
// child; everything above it is closed before exec.
constexpr int kChildErrorFd = 3;

std::string startError(const std::string& program, int error) {
    return "Cannot start " + program + ": " + std::strerror(error);
}

// A descriptor numbered 3 or higher, so setting up 0-2 in the child cannot clobber it.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kChildErrorFd);
    close(fd);
    return moved;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(const char* executable, char* const* argv, char* const* envp,
                            int devNull, int errorFd, pid_t parent, long openMax) {
    const auto fail = [&errorFd](int error) {
        [[maybe_unused]] const ssize_t ignored = write(errorFd, &error, sizeof error);
        _exit(127);
    };
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        fail(errno);
    }
    if (getppid() != parent) {
        _exit(127);  // the parent went away before the signal was armed
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec; the child gets the defaults a program expects.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
        sigaction(signal, &defaults, nullptr);
    }
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (dup2(devNull, stream) < 0) {
            fail(errno);
        }
    }
    if (errorFd != kChildErrorFd) {
        if (dup3(errorFd, kChildErrorFd, O_CLOEXEC) < 0) {
            fail(errno);
        }
        errorFd = kChildErrorFd;
    }
    // Descriptors that others opened without close-on-exec (listening sockets, vault files)
    // must not live on in the child.
    if (close_range(kChildErrorFd + 1, ~0U, 0) != 0) {
        for (long fd = kChildErrorFd + 1; fd < openMax; ++fd) {
            close(static_cast<int>(fd));
        }
    }
    execve(executable, argv, envp);
    fail(errno);
    _exit(127);
}

// The child's environment: this program's own, with the command's variables set over it.
// `storage` holds the new "NAME=value" entries (wiped when it goes) that the list points into.
std::vector<char*> childEnvironment(const ProcessCommand& command,
                                    std::vector<SecretString>& storage) {
    std::vector<char*> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::any_of(
            command.environment.begin(), command.environment.end(), [&text](const auto& variable) {
                return text.size() > variable.first.size() && text.starts_with(variable.first) &&
                       text[variable.first.size()] == '=';
            });
        if (!replaced) entries.push_back(*entry);
    }
    storage.reserve(command.environment.size());
    for (const auto& [name, value] : command.environment) {
        SecretString assignment(name);
        assignment += '=';
        assignment += value;
        storage.push_back(std::move(assignment));
        entries.push_back(storage.back().data());
    }
    entries.push_back(nullptr);
    return entries;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

}  // namespace

PosixProcessSpawner& PosixProcessSpawner::instance() {
    // Deliberately never destroyed: its thread must outlive every child it started.
    static auto* spawner = new PosixProcessSpawner();
    return *spawner;
}

PosixProcessSpawner::PosixProcessSpawner() {
    std::thread([this] { serve(); }).detach();
}

void PosixProcessSpawner::serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

pid_t PosixProcessSpawner::spawn(const ProcessCommand& command) {
    const std::string executable = resolveExecutable(command.program);
    std::packaged_task<pid_t()> task([&] { return forkAndExec(executable, command); });
    auto result = task.get_future();
    {
        std::lock_guard lock(mutex_);
        jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
}

std::string PosixProcessSpawner::resolveExecutable(const std::string& program) {
    if (program.empty()) {
        throw ProcessStartError("Cannot start a program without a name");
    }
    if (program.find('/') != std::string::npos) {
        if (!isExecutableFile(program)) {
            throw ProcessStartError(
                startError(program, access(program.c_str(), F_OK) == 0 ? EACCES : ENOENT));
        }
        return program;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    throw ProcessStartError("Cannot start " + program + ": not found on PATH");
}

pid_t PosixProcessSpawner::forkAndExec(const std::string& executable,
                                       const ProcessCommand& command) {
    // Everything the child uses is prepared here: after fork it may not allocate.
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<SecretString> assignments;
    const std::vector<char*> envp = childEnvironment(command, assignments);
    const long openMax = sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024;

    const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int devNull = opened < 0 ? opened : aboveStandardStreams(opened);
    if (devNull < 0) {
        throw ProcessStartError(startError(command.program, errno));
    }
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        close(devNull);
        throw ProcessStartError(startError(command.program, error));
    }
    errorPipe[1] = aboveStandardStreams(errorPipe[1]);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(errorPipe[0]);
        execChild(executable.c_str(), argv.data(), envp.data(), devNull, errorPipe[1], parent,
                  openMax);
    }
    const int forkError = errno;
    close(errorPipe[1]);
    close(devNull);
    if (pid < 0) {
        close(errorPipe[0]);
        throw ProcessStartError(startError(command.program, forkError));
    }
    int childError = 0;
    ssize_t received;
    do {
        received = read(errorPipe[0], &childError, sizeof childError);
    } while (received < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (received > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ProcessStartError(startError(command.program, childError));
    }
    return pid;
}

}  // namespace quillvex

#endif  // _WIN32
