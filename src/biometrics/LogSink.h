#pragma once

#include <functional>
#include <string>

namespace quillvex {

/// Where diagnostic lines go. Injectable so tests read what a step logged; the application
/// writes them to standard output, its only log.
using LogSink = std::function<void(const std::string& line)>;

/// Writes each line to standard output, whole, even when several threads log at once.
LogSink standardOutputLog();

}  // namespace quillvex
