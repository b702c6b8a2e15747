/*
 * Redraws a terminal line by returning to its start, writing, and erasing what a longer text left
 * behind.
 */
#include "cli/CheckProgressLine.h"

#include <cstdio>
#include <string>

namespace quillvex::cli {
namespace {

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

CheckProgressLine::CheckProgressLine(std::ostream& out, bool terminal)
    : out_(out), terminal_(terminal) {}

void CheckProgressLine::show(std::size_t filesDone, std::size_t files, std::uint64_t bytesRead) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call and the one that reaches the last file skip the 250 ms wait; a call 100 ms
    // after the last drawing with files left is dropped.
    if (shown_ && now - last_ < std::chrono::milliseconds(250) && filesDone < files) return;
    last_ = now;
    shown_ = true;
    out_ << "\rChecking file " << filesDone << " of " << files << ", " << megabytes(bytesRead)
         << " read (Ctrl+C stops)\033[K" << std::flush;
}

void CheckProgressLine::end() {
    if (!shown_) return;
    out_ << "\r\033[K" << std::flush;
    shown_ = false;
}

}  // namespace quillvex::cli
