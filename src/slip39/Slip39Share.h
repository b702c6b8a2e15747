#pragma once

#include <cstdint>

#include "crypto/SecureBytes.h"

namespace quillvex {

/// One decoded SLIP-0039 share: the header fields of its mnemonic and its share value.
/// Thresholds and counts hold their real values (1..16), not the stored value minus one.
struct Slip39Share {
    std::uint16_t identifier = 0;  // 15 bits
    bool extendable = false;
    int iterationExponent = 0;
    int groupIndex = 0;
    int groupThreshold = 1;
    int groupCount = 1;
    int memberIndex = 0;
    int memberThreshold = 1;
    SecureBytes value;

    /// Whether both shares belong to the same split: same identifier, flag, exponent, group
    /// threshold and group count.
    bool sameSplit(const Slip39Share& other) const {
        return identifier == other.identifier && extendable == other.extendable &&
               iterationExponent == other.iterationExponent &&
               groupThreshold == other.groupThreshold && groupCount == other.groupCount;
    }

    bool operator==(const Slip39Share& other) const {
        return sameSplit(other) && groupIndex == other.groupIndex &&
               memberIndex == other.memberIndex && memberThreshold == other.memberThreshold &&
               value == other.value;
    }
};

}  // namespace quillvex
