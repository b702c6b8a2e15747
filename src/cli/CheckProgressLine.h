#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>

namespace quillvex::cli {

/// One line on a terminal that tells how far a check has come, written over in place at most
/// a few times a second; nothing when the output is not a terminal.
class CheckProgressLine {
  public:
    CheckProgressLine(std::ostream& out, bool terminal);

    void show(std::size_t filesDone, std::size_t files, std::uint64_t bytesRead);
    /// Clears the line, so what follows starts on a clean one.
    void end();

  private:
    std::ostream& out_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace quillvex::cli
