#pragma once

#include <array>
#include <string>

namespace quillvex {

/// The five activity figures, in the order the anomaly model reads them.
using FeatureVector = std::array<double, 5>;

/// File activity of the watched folder over the last five seconds, one record per second.
struct SlidingWindowFeatures {
    /// Creations plus modifications per second.
    double writeRate = 0;
    /// Deletions per second.
    double deleteRate = 0;
    /// Moves (renames) per second.
    double renameRate = 0;
    /// Share (0 to 1) of events whose path has an extension outside `KNOWN_EXTENSIONS`.
    double extensionEntropy = 0;
    /// Mean size in KiB of the events whose size is above 0.
    double sizeDifference = 0;

    FeatureVector vector() const {
        return {writeRate, deleteRate, renameRate, extensionEntropy, sizeDifference};
    }

    /// "SlidingWindowFeatures(writeRate: 2.00, ...)", every value with two decimals.
    std::string toString() const;

    bool operator==(const SlidingWindowFeatures&) const = default;
};

}  // namespace quillvex
