/*
 * Starts child processes from a ProcessCommand and ties their lifetime to the runner through a job
 * object. start resolves the program to a file, builds the command line and environment, creates
 * the child suspended, puts it in the job and only then lets it run. run is start followed by a
 * wait. Text is UTF-8 until WindowsText widens it for the system calls.
 */
#include "platform/windows/WindowsProcessRunner.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>

#include "crypto/SecretString.h"
#include "platform/windows/WindowsProcessCommandLine.h"
#include "platform/windows/WindowsProcessHandle.h"
#include "platform/windows/WindowsProgramLocation.h"
#include "platform/windows/WindowsText.h"

namespace quillvex {
namespace {

using WideSecret = BasicSecretString<wchar_t>;

// Matches a "NAME=value" entry against a bare name. The '=' must follow the name directly: "PATH"
// matches "Path=C:\\Windows" but not "PATHEXT=.EXE", whose character at index 4 is 'E'.
bool sameName(std::wstring_view entry, std::wstring_view name) {
    return entry.size() > name.size() && entry[name.size()] == L'=' &&
           std::equal(name.begin(), name.end(), entry.begin(),
                      [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

// The child's environment block: this program's own variables with the command's set over
// them (names compare without case, as Windows does); none when the command sets nothing, so
// the child inherits ours. Wiped when dropped, as it may hold a secret.
std::optional<WideSecret> environmentBlock(const ProcessCommand& command) {
    if (command.environment.empty()) return std::nullopt;
    std::vector<std::wstring> names;
    for (const auto& variable : command.environment)
        names.push_back(WindowsText::wide(variable.first));
    WideSecret block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        // The system's block is a run of null-terminated strings closed by an empty one, so each
        // step skips the text and its terminator.
        for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            const bool replaced =
                std::any_of(names.begin(), names.end(),
                            [&text](const auto& name) { return sameName(text, name); });
            // Entries the command overrides are left out, so a name does not appear twice with two
            // values.
            if (!replaced) block.append(text).push_back(L'\0');
        }
        FreeEnvironmentStringsW(own);
    }
    // names was filled in the order of command.environment, so one index serves both.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::wstring value = WindowsText::wide(command.environment[i].second.view());
        block.append(names[i]).append(L"=").append(value).push_back(L'\0');
        // The widened value is a plain string that would leave its text in freed memory, so it is
        // overwritten once copied.
        SecureZeroMemory(value.data(), value.size() * sizeof(wchar_t));
    }
    // An extra null after the last entry's own terminator ends the block.
    block.push_back(L'\0');
    return block;
}

}  // namespace

WindowsProcessRunner::WindowsProcessRunner() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // With this limit, closing the last handle to the job ends the processes still in it; the
        // destructor relies on that.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(static_cast<HANDLE>(job_), JobObjectExtendedLimitInformation,
                                &limits, sizeof limits);
    }
}

WindowsProcessRunner::~WindowsProcessRunner() {
    if (job_) {
        CloseHandle(static_cast<HANDLE>(job_));
    }
}

int WindowsProcessRunner::run(const ProcessCommand& command) {
    // The temporary handle lives until the full expression ends, so it is closed after wait has
    // returned.
    return start(command)->wait();
}

std::unique_ptr<ProcessHandle> WindowsProcessRunner::start(const ProcessCommand& command) {
    const std::wstring application = WindowsText::wide(WindowsProgramLocation::resolve(command.program));
    // Not const, because CreateProcessW may write into the command-line buffer.
    std::wstring line = WindowsText::wide(WindowsProcessCommandLine::build(command));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Must outlive the CreateProcessW call, which reads the block through a raw pointer.
    auto environment = environmentBlock(command);
    // Suspended until it is in the job, so not even a first instant runs outside it.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                        environment ? environment->data() : nullptr, nullptr, &startup, &process)) {
        throw ProcessStartError(
            WindowsText::systemMessage("Cannot start " + command.program, GetLastError()));
    }
    if (job_) {
        AssignProcessToJobObject(static_cast<HANDLE>(job_), process.hProcess);
    }
    ResumeThread(process.hThread);
    // The thread handle is needed only to resume the child; the process handle passes to the
    // returned object, which closes it.
    CloseHandle(process.hThread);
    return std::make_unique<WindowsProcessHandle>(process.hProcess);
}

std::shared_ptr<ProcessRunner> makeProcessRunner() {
    return std::make_shared<WindowsProcessRunner>();
}

}  // namespace quillvex

#endif  // _WIN32
