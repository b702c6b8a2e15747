#pragma once

#include "biometrics/LogSink.h"
#include "platform/NativeHost.h"

namespace quillvex {

/// Asks the native window host to verify the user with Windows Hello ("authenticate" on
/// "quillvex/windows_hello"). True only for a boolean true answer; null or false answers
/// false; a failed request or an answer that is not a boolean is logged and answers false.
/// Blocks until the user has answered the prompt; never throws.
bool requestWindowsHello(NativeHost& host, const LogSink& log = standardOutputLog());

}  // namespace quillvex
