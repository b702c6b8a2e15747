/*
 * Runs one command to its end and returns its exit code with everything it wrote to standard
 * output. The child gets the write end of an anonymous pipe, and the parent reads the other end
 * until every copy of the write end is closed. Only then does it wait for the process and ask for
 * the exit code.
 */
#include "platform/windows/WindowsHardwareCommandRunner.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/windows/WindowsProcessCommandLine.h"
#include "platform/windows/WindowsProgramLocation.h"

namespace quillvex {
namespace {

std::wstring widen(const std::string& text) {
    // The first call only measures and the second fills the buffer. Empty text measures 0 and
    // yields an empty string.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

/// Closes a handle when it goes out of scope.
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    // Lets an API call store a handle here; a handle already held would be overwritten without
    // being closed, so use it only while empty.
    HANDLE* out() { return &handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace

HardwareCommandOutput WindowsHardwareCommandRunner::run(const ProcessCommand& command) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0)) {
        throw ProcessStartError("Cannot create a pipe for " + command.program);
    }
    // Only the child's end is inherited.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    const std::wstring application = widen(WindowsProgramLocation::resolve(command.program));
    // Not const, because CreateProcessW may write into the command line buffer it is given.
    std::wstring line = widen(WindowsProcessCommandLine::build(command));
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &process)) {
        throw ProcessStartError("Cannot start " + command.program);
    }
    OwnedHandle processHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The parent's copy of the write end must go, or the read below never sees the end.
    writeEnd.reset();

    HardwareCommandOutput output;
    char buffer[4096];
    DWORD read = 0;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both sides. ReadFile fails once the last write end is closed, which
    // ends the loop.
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        output.standardOutput.append(buffer, read);
    }
    WaitForSingleObject(processHandle.get(), INFINITE);
    // Starts at 1 so that a failed query is reported as a failure, not as success.
    DWORD exitCode = 1;
    GetExitCodeProcess(processHandle.get(), &exitCode);
    output.exitCode = static_cast<int>(exitCode);
    return output;
}

}  // namespace quillvex

#endif  // _WIN32
