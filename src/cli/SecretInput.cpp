/*
 * Reads one secret per call from a file descriptor, either as the next line of piped input or
 * after a prompt with the echo off. read() picks the way and turns a missing line into an
 * exception, while readLine() gathers the bytes for both. Successive calls go on after the last
 * line break, so secrets must be asked for in the order in which they are supplied.
 */
#include "cli/SecretInput.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace quillvex::cli {
namespace {

/// Turns terminal echo off for its lifetime.
#ifdef _WIN32
// The console's echo is a mode of its input handle, not of the C runtime's descriptor.
class EchoOff {
  public:
    explicit EchoOff(int fd) : console_(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) {
        // GetConsoleMode fails for a file or a pipe; active_ then stays false and the destructor
        // restores nothing.
        if (console_ != INVALID_HANDLE_VALUE && GetConsoleMode(console_, &saved_)) {
            active_ = SetConsoleMode(console_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        }
    }
    ~EchoOff() {
        if (active_) SetConsoleMode(console_, saved_);
    }

  private:
    HANDLE console_;
    DWORD saved_ = 0;
    bool active_ = false;
};
#else
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards unread input, so keys typed before the echo went off do not
            // slip into the secret.
            active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    }

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};
#endif

}  // namespace

SecretInput::SecretInput(bool fromStdin, int fd, std::string stdinOption)
    : fromStdin_(fromStdin), fd_(fd), stdinOption_(std::move(stdinOption)) {}

std::optional<SecretString> SecretInput::readLine() {
    SecretString line;
    line.reserve(kMaxLength);  // never grows, so never copies itself
    bool any = false;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Tells an empty line, which gives an empty secret, from the end of input, which gives
        // none.
        any = true;
        if (byte == '\n') break;
        // Exactly 4096 bytes and a line break pass; one more byte before the break throws.
        if (line.size() == kMaxLength) {
            byte = 0;
            throw std::runtime_error("The secret is longer than " + std::to_string(kMaxLength) +
                                     " bytes");
        }
        line.push_back(byte);
        byte = 0;
    }
    if (!any) return std::nullopt;
    // Input with CRLF line ends leaves a carriage return: "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

SecretString SecretInput::read(const std::string& prompt) {
    if (fromStdin_) {
        auto line = readLine();
        if (!line) throw std::runtime_error("Standard input ended before " + prompt);
        return std::move(*line);
    }
    if (!isatty(fd_)) {
        throw std::runtime_error("No terminal to ask for " + prompt + "; use " + stdinOption_);
    }
    std::cerr << prompt << ": " << std::flush;
    std::optional<SecretString> line;
    {
        // The inner scope restores the echo before the line break is printed, and also when
        // readLine() throws.
        EchoOff quiet(fd_);
        line = readLine();
    }
    std::cerr << '\n';
    if (!line) throw std::runtime_error("No " + prompt + " was entered");
    return std::move(*line);
}

}  // namespace quillvex::cli
