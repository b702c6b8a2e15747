#pragma once

#include <stdexcept>
#include <string>

namespace quillvex {

/// A set of mnemonics or split parameters that SLIP-0039 rejects; the message is the reason.
class Slip39Error : public std::runtime_error {
  public:
    explicit Slip39Error(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace quillvex
