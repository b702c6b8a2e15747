/*
 * Writes and flushes each line under one static mutex shared by all returned sinks.
 */
#include "biometrics/LogSink.h"

#include <iostream>
#include <mutex>

namespace quillvex {

LogSink standardOutputLog() {
    return [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cout << line << '\n' << std::flush;
    };
}

}  // namespace quillvex
