#include "store/dav/DavActivity.h"

#include <array>
#include <atomic>
#include <cstdio>

#ifndef _WIN32
#include <limits.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace quillvex {
namespace {

std::atomic<std::uint64_t> droppedLines{0};

void noteDropped() {
    if (droppedLines.fetch_add(1) == 0) {
        std::fputs(
            "Standard output is not being read: the lines about requests are dropped "
            "from now on. The vault is still served.\n",
            stderr);
    }
}

#ifndef _WIN32
// Up to PIPE_BUF bytes reach a pipe whole in one write, and never wait while the pipe has room
// for a write; a longer line is cut there (before a UTF-8 sequence, so the cut stays text).
void fitIntoOneWrite(std::string& text) {
    if (text.size() <= PIPE_BUF) return;
    std::size_t end = PIPE_BUF - 4;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += "...\n";
}

bool writableNow(int fd) {
    pollfd target{fd, POLLOUT, 0};
    return ::poll(&target, 1, 0) == 1 && (target.revents & POLLOUT) != 0 &&
           (target.revents & (POLLERR | POLLHUP)) == 0;
}
#endif

}  // namespace

DavActivity::LogSink DavActivity::standardOutput() {
    return [](std::string_view line) {
        static std::mutex mutex;
        std::string text(line);
        text += '\n';
        // One write per line, one writer at a time, so lines of concurrent requests never
        // interleave.
        std::lock_guard lock(mutex);
#ifdef _WIN32
        // A pipe whose reader went away fails the write, which drops the line. Windows cannot
        // ask an ordinary pipe handle for room without waiting, so a stalled reader can still
        // hold a line up here.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
            noteDropped();
        }
#else
        // Straight to the descriptor, past stdio's buffer, which would wait for a full pipe.
        // A reader that went away gives EPIPE here (the programs ignore SIGPIPE).
        fitIntoOneWrite(text);
        if (!writableNow(STDOUT_FILENO) ||
            ::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            noteDropped();
        }
#endif
    };
}

std::uint64_t DavActivity::droppedOutputLines() {
    return droppedLines.load();
}

DavActivity::DavActivity(LogSink log) : log_(std::move(log)) {}

std::optional<std::string_view> DavActivity::kindOf(std::string_view method) {
    static constexpr std::array<std::string_view, 3> kReads = {"GET", "HEAD", "PROPFIND"};
    static constexpr std::array<std::string_view, 6> kWrites = {"PUT",  "DELETE",    "MKCOL",
                                                                "MOVE", "PROPPATCH", "COPY"};
    for (auto read : kReads) {
        if (method == read) return "READ";
    }
    for (auto write : kWrites) {
        if (method == write) return "WRITE";
    }
    return std::nullopt;
}

void DavActivity::record(std::string_view method, std::string_view path) {
    const auto kind = kindOf(method);
    if (!kind) return;
    {
        std::lock_guard lock(mutex_);
        last_ = Clock::now();
    }
    if (log_) {
        std::string line = "Filesystem I/O Event: ";
        line.append(*kind).append(" (").append(method).append(") on ").append(path);
        line += ". Inactivity timer refreshed.";
        log_(line);
    }
}

std::optional<DavActivity::Clock::time_point> DavActivity::lastActivity() const {
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace quillvex
