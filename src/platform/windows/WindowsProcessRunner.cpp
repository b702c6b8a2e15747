#include "platform/windows/WindowsProcessRunner.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/windows/WindowsProcessCommandLine.h"
#include "platform/windows/WindowsProcessHandle.h"
#include "platform/windows/WindowsProgramLocation.h"
#include "platform/windows/WindowsText.h"

namespace quillvex {

WindowsProcessRunner::WindowsProcessRunner() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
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
    return start(command)->wait();
}

std::unique_ptr<ProcessHandle> WindowsProcessRunner::start(const ProcessCommand& command) {
    const std::wstring application = WindowsText::wide(WindowsProgramLocation::resolve(command.program));
    std::wstring line = WindowsText::wide(WindowsProcessCommandLine::build(command));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so not even a first instant runs outside it.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &process)) {
        throw ProcessStartError(
            WindowsText::systemMessage("Cannot start " + command.program, GetLastError()));
    }
    if (job_) {
        AssignProcessToJobObject(static_cast<HANDLE>(job_), process.hProcess);
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return std::make_unique<WindowsProcessHandle>(process.hProcess);
}

std::shared_ptr<ProcessRunner> makeProcessRunner() {
    return std::make_shared<WindowsProcessRunner>();
}

}  // namespace quillvex

#endif  // _WIN32
