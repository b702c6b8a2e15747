#pragma once

// Programs of the machine the tests run on, started as peers of a test (the FTP server). In
// the Windows build run under Wine these are Linux programs: Wine runs a Linux executable given
// to CreateProcessW, with the arguments of the command line, but hands back no process handle,
// and such a program sees Linux paths. Header-only so the benchmarks can use it too.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessRunner.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/windows/WindowsProcessCommandLine.h"
#include "platform/windows/WindowsProcessHandle.h"
#include "platform/windows/WindowsText.h"
#endif

namespace quillvex::testing {

class HostProgram {
  public:
    /// The path under which a host program finds `path` of this process: under Wine the Linux
    /// path of a Windows path (drive C: lies inside the Wine prefix); elsewhere `path` itself.
    static std::string path(const std::filesystem::path& path) {
#ifdef _WIN32
        if (const auto toUnix = wineFunction<char*(CDECL*)(LPCWSTR)>("wine_get_unix_file_name")) {
            const std::wstring absolute = std::filesystem::absolute(path).wstring();
            if (char* unixPath = toUnix(absolute.c_str())) {
                std::string converted = unixPath;
                HeapFree(GetProcessHeap(), 0, unixPath);
                return converted;
            }
        }
#endif
        return path.string();
    }

    /// Whether the host has the file `hostPath` (a path as host programs see it).
    static bool exists(const std::string& hostPath) {
#ifdef _WIN32
        if (const auto toDos = wineFunction<WCHAR*(CDECL*)(LPCSTR)>("wine_get_dos_file_name")) {
            WCHAR* dosPath = toDos(hostPath.c_str());
            if (!dosPath) return false;
            std::error_code error;
            const bool found = std::filesystem::exists(std::filesystem::path(dosPath), error);
            HeapFree(GetProcessHeap(), 0, dosPath);
            return found;
        }
#endif
        std::error_code error;
        return std::filesystem::exists(hostPath, error);
    }

    /// Starts the host program `command.program` (a host path), with no input and its output
    /// discarded. The handle reaps or ends it where the system gives one (none under Wine):
    /// tests end their peers through a connection instead, which works everywhere.
    static std::unique_ptr<ProcessHandle> start(const ProcessCommand& command) {
#ifdef _WIN32
        std::wstring line = WindowsText::wide(WindowsProcessCommandLine::build(command));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &process)) {
            throw ProcessStartError(
                WindowsText::systemMessage("Cannot start " + command.program, GetLastError()));
        }
        if (process.hThread) CloseHandle(process.hThread);
        if (!process.hProcess) return nullptr;
        return std::make_unique<WindowsProcessHandle>(process.hProcess);
#else
        static const auto runner = makeProcessRunner();
        return runner->start(command);
#endif
    }

  private:
#ifdef _WIN32
    /// An export of Wine's kernel32, or none outside Wine.
    template <typename Function>
    static Function wineFunction(const char* name) {
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), name)));
    }
#endif
};

}  // namespace quillvex::testing
