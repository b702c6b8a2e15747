#pragma once

#include <exception>
#include <string>

namespace quillvex {

/// The text a user reads for an error: errors of the application's own code read
/// "Exception: " + message; errors of platform facilities (file system, system calls) keep
/// their own texts.
std::string describeError(const std::exception& error);

}  // namespace quillvex
