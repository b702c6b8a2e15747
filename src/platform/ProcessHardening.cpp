#include "platform/ProcessHardening.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace quillvex {

void hardenProcess() noexcept {
#if defined(_WIN32)
    // Windows has no mitigation policy that keeps a process of the same user from reading this
    // one's memory (ReadProcessMemory needs only the user's own rights); what it offers is
    // keeping foreign code out: no legacy extension-point DLLs (AppInit_DLLs, shims, IMEs of
    // old) are loaded into the process. Code signing and dynamic-code policies would also
    // refuse Qt's plugins and the QML engine's JIT, so they are not set.
    PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensionPoints{};
    extensionPoints.DisableExtensionPoints = 1;
    SetProcessMitigationPolicy(ProcessExtensionPointDisablePolicy, &extensionPoints,
                               sizeof extensionPoints);
#elif defined(__linux__)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void ignoreBrokenPipes() noexcept {
#ifndef _WIN32
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

}  // namespace quillvex
