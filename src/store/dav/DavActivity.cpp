#include "store/dav/DavActivity.h"

#include <array>
#include <cstdio>

namespace quillvex {

DavActivity::LogSink DavActivity::standardOutput() {
    return [](std::string_view line) {
        // One write per line so lines of concurrent requests never interleave.
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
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
