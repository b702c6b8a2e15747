#pragma once

#include <istream>
#include <string>

namespace quillvex::cli {

/// Where passwords come from: an echo-free prompt on a terminal, or, with --password-stdin,
/// the lines of standard input in order. Never from arguments or the environment.
class SecretInput {
public:
    SecretInput(bool fromStdin, std::istream& in);

    /// The next secret; throws when standard input has no more lines.
    std::string read(const std::string& prompt);

private:
    bool fromStdin_;
    std::istream& in_;
};

}  // namespace quillvex::cli
