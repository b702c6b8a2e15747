#pragma once

// ChildProcess on Windows: CreateProcessW with the three standard streams on pipes, a reader
// thread per output stream (Windows has no poll() over pipes), paths and arguments as UTF-16.
// Include "support/ChildProcess.h".

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessRunner.h"
#include "platform/windows/WindowsProcessCommandLine.h"
#include "platform/windows/WindowsText.h"

namespace quillvex {

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& extraEnv = {}) {
        if (argv.empty()) throw std::invalid_argument("ChildProcess: no program");
        ensureSignallableConsole();
        Pipe input = makePipe(), output = makePipe(), errors = makePipe();
        // The child inherits only its own ends.
        SetHandleInformation(input.write, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output.read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errors.read, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.read;
        startup.hStdOutput = output.write;
        startup.hStdError = errors.write;
        std::wstring line = WindowsText::wide(WindowsProcessCommandLine::build(
            ProcessCommand{argv[0], std::vector<std::string>(argv.begin() + 1, argv.end())}));
        std::wstring environment = environmentBlock(extraEnv);
        const std::wstring program = WindowsText::wide(argv[0]);
        PROCESS_INFORMATION process{};
        // A process group of its own, so a stop request reaches this child alone.
        const BOOL started = CreateProcessW(
            program.c_str(), line.data(), nullptr, nullptr, TRUE,
            CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(), nullptr,
            &startup, &process);
        const DWORD error = started ? ERROR_SUCCESS : GetLastError();
        CloseHandle(input.read);
        CloseHandle(output.write);
        CloseHandle(errors.write);
        if (!started) {
            CloseHandle(input.write);
            CloseHandle(output.read);
            CloseHandle(errors.read);
            throw std::runtime_error(WindowsText::systemMessage("Cannot start " + argv[0], error));
        }
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        processId_ = process.dwProcessId;
        stdin_ = input.write;
        readers_.emplace_back([this, pipe = output.read] { collect(pipe, out_, outDone_); });
        readers_.emplace_back([this, pipe = errors.read] { collect(pipe, err_, errDone_); });
    }
    ~ChildProcess() {
        if (!exitCode_) {
            kill();
            wait();
        }
        closeInput();
        CloseHandle(process_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& text) {
        DWORD written = 0;
        if (stdin_) WriteFile(stdin_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    void closeInput() {
        if (stdin_) CloseHandle(stdin_);
        stdin_ = nullptr;
    }

    /// Ctrl+C, as a user presses it in the console. Windows sends Ctrl+Break to a process
    /// group; Wine implements only Ctrl+C, as SIGINT to the group's processes.
    void interrupt() {
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId_))
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, processId_);
    }
    /// Windows has no SIGTERM: a console program is asked to stop through its console.
    void terminate() { interrupt(); }
    void kill() { TerminateProcess(process_, 128 + 9); }

    DWORD pid() const { return processId_; }

    /// Whether the program still runs; does not wait.
    bool running() const { return !exitCode_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

    /// Waits until standard output holds `needle` (true), the time runs out or both streams end.
    bool waitForOutput(const std::string& needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return out_.find(needle) != std::string::npos || (outDone_ && errDone_);
        }) && out_.find(needle) != std::string::npos;
    }

    /// Closes input, collects all output and waits for the exit code. A child still running
    /// after two minutes is ended and reads as killed: under Wine a whole test binary is one
    /// CTest test, which a lost stop request would otherwise hang until its time-out.
    int wait() {
        if (exitCode_) return *exitCode_;
        closeInput();
        if (WaitForSingleObject(process_, 120'000) == WAIT_TIMEOUT) {
            kill();
            WaitForSingleObject(process_, INFINITE);
        }
        for (auto& reader : readers_) reader.join();
        readers_.clear();
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        exitCode_ = static_cast<int>(code);
        return *exitCode_;
    }

    std::string out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }

  private:
    struct Pipe {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
    };
    static Pipe makePipe() {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        Pipe pipe;
        if (!CreatePipe(&pipe.read, &pipe.write, &inheritable, 64 * 1024))
            throw std::runtime_error(WindowsText::systemMessage("CreatePipe", GetLastError()));
        return pipe;
    }

    /// This process's environment with `extra` set over it (names compare without case, as
    /// Windows does).
    static std::wstring environmentBlock(const std::map<std::string, std::string>& extra) {
        std::wstring block;
        const auto overridden = [&](const std::wstring& entry) {
            const std::wstring name = entry.substr(0, entry.find(L'=', 1));
            for (const auto& [key, value] : extra) {
                if (CompareStringOrdinal(name.c_str(), -1, WindowsText::wide(key).c_str(), -1,
                                         TRUE) == CSTR_EQUAL)
                    return true;
            }
            return false;
        };
        if (wchar_t* current = GetEnvironmentStringsW()) {
            for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1) {
                if (!overridden(entry)) block.append(entry).push_back(L'\0');
            }
            FreeEnvironmentStringsW(current);
        }
        for (const auto& [key, value] : extra)
            block.append(WindowsText::wide(key + "=" + value)).push_back(L'\0');
        block.push_back(L'\0');
        return block;
    }

    /// Console control events travel through a console that the test and its children share.
    /// Wine gives a program started from a Linux shell without a terminal a console that
    /// refuses them, so under Wine the test takes a console of its own once; its standard
    /// handles (the test's output) stay where they were.
    static void ensureSignallableConsole() {
        static const bool done = [] {
            const bool underWine =
                GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
            const bool hasConsole = GetConsoleWindow() != nullptr;
            if (!underWine && hasConsole) return true;
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
            const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
            FreeConsole();
            AllocConsole();
            SetStdHandle(STD_INPUT_HANDLE, in);
            SetStdHandle(STD_OUTPUT_HANDLE, out);
            SetStdHandle(STD_ERROR_HANDLE, err);
            return true;
        }();
        (void)done;
    }

    /// Reads a stream to its end as the C runtime's text mode does: a Windows program ends its
    /// lines with CR LF, which read as LF (a CR at the end of one read waits for the next).
    void collect(HANDLE pipe, std::string& into, bool& done) {
        char buffer[4096];
        DWORD count = 0;
        bool pendingCr = false;
        while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            std::string text;
            if (pendingCr) text.push_back('\r');
            text.append(buffer, count);
            pendingCr = text.back() == '\r';
            if (pendingCr) text.pop_back();
            std::string::size_type at = 0;
            while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
            std::lock_guard lock(mutex_);
            into += text;
            changed_.notify_all();
        }
        CloseHandle(pipe);
        std::lock_guard lock(mutex_);
        if (pendingCr) into.push_back('\r');
        done = true;
        changed_.notify_all();
    }

    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    HANDLE stdin_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    bool outDone_ = false, errDone_ = false;
    std::vector<std::thread> readers_;
    std::optional<int> exitCode_;
};

}  // namespace quillvex
