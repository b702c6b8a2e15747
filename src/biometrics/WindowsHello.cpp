/*
 * Sends one authentication request to the native host and turns whatever comes back, exceptions
 * included, into a plain yes or no.
 */
#include "biometrics/WindowsHello.h"

#include <exception>
#include <string>

namespace quillvex {

bool requestWindowsHello(NativeHost& host, const LogSink& log) {
    auto failed = [&log](const std::string& reason) {
        if (log) log("Windows Hello native authentication failed: " + reason);
        return false;
    };
    try {
        const auto answer =
            host.invokeMethod(NativeHost::kWindowsHelloChannel, NativeHost::kAuthenticate);
        // Null is tested first so that it counts as a quiet no; the next check would log it.
        if (answer.is_null()) return false;
        if (!answer.is_boolean()) return failed("unexpected answer " + answer.dump());
        return answer.get<bool>();
    } catch (const std::exception& error) {
        return failed(error.what());
    } catch (...) {
        return failed("unknown error");
    }
}

}  // namespace quillvex
