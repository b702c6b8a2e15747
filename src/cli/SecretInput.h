#pragma once

#include <optional>
#include <string>

#include "crypto/SecretString.h"

namespace quillvex::cli {

/// Where secrets come from: an echo-free prompt on a terminal, or, with --password-stdin,
/// the lines of standard input in order. Never from arguments or the environment.
///
/// Lines are read from the file descriptor itself, a byte at a time, into a wiping buffer:
/// a stdio or iostream buffer would keep a copy of every secret it passed on.
class SecretInput {
  public:
    /// `stdinOption` is the switch that selects standard input, named when no terminal is there.
    SecretInput(bool fromStdin, int fd, std::string stdinOption = "--password-stdin");

    /// The next secret; throws when standard input has no more lines.
    SecretString read(const std::string& prompt);

    /// The longest line accepted; longer input is refused rather than cut.
    static constexpr std::size_t kMaxLength = 4096;

  private:
    /// One line without its end; nothing when the input ended before any byte of it.
    std::optional<SecretString> readLine();

    bool fromStdin_;
    int fd_;
    std::string stdinOption_;
};

}  // namespace quillvex::cli
