#include "cli/SecretInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace quillvex::cli {
namespace {

/// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

SecretInput::SecretInput(bool fromStdin, std::istream& in) : fromStdin_(fromStdin), in_(in) {}

std::string SecretInput::read(const std::string& prompt) {
    std::string line;
    if (fromStdin_) {
        if (!std::getline(in_, line)) throw std::runtime_error("Standard input ended before " + prompt);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (!isatty(STDIN_FILENO)) {
        throw std::runtime_error("No terminal to ask for " + prompt + "; use --password-stdin");
    }
    std::cerr << prompt << ": " << std::flush;
    {
        EchoOff quiet;
        if (!std::getline(in_, line)) throw std::runtime_error("No " + prompt + " was entered");
    }
    std::cerr << '\n';
    return line;
}

}  // namespace quillvex::cli
