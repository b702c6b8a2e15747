#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "shield/IsolationTreeNode.h"
#include "shield/SlidingWindowFeatures.h"

namespace quillvex {

/// Isolation forest (Liu, Ting and Zhou, 2008) over activity feature vectors: scores lie in
/// [0, 1], about 0.5 for vectors like the training data and towards 1 for vectors that are
/// isolated by few random splits.
class IsolationForest {
  public:
    static constexpr std::size_t kTreeCount = 100;
    static constexpr std::size_t kSampleSize = 256;

    /// A fresh random seed, so that two trainings on the same data differ.
    IsolationForest();
    /// A fixed seed, for reproducible experiments.
    explicit IsolationForest(std::uint64_t seed);

    /// Trains on `data`, replacing every earlier tree. Throws std::invalid_argument
    /// "Training dataset cannot be empty." for no vectors.
    void fit(std::span<const FeatureVector> data);

    /// Anomaly score of `x`. Throws std::logic_error "Model must be trained before
    /// evaluation." before the first successful fit.
    double score(const FeatureVector& x) const;

    /// c(n): the mean path length of an unsuccessful search in a binary search tree of n
    /// keys, the normaliser of path lengths.
    static double averagePathLength(std::size_t n);

    bool trained() const { return trained_; }
    std::size_t subsampleSize() const { return subsampleSize_; }
    std::size_t heightLimit() const { return heightLimit_; }
    const std::vector<std::unique_ptr<IsolationTreeNode>>& trees() const { return trees_; }

  private:
    std::unique_ptr<IsolationTreeNode> buildTree(std::vector<const FeatureVector*> rows,
                                                 std::size_t depth, std::size_t heightLimit);
    static double pathLength(const IsolationTreeNode& node, const FeatureVector& x);
    std::size_t uniformIndex(std::size_t bound);
    double uniformUnit();

    std::mt19937_64 random_;
    bool trained_ = false;
    std::vector<std::unique_ptr<IsolationTreeNode>> trees_;
    std::size_t subsampleSize_ = 0;
    std::size_t heightLimit_ = 0;
};

}  // namespace quillvex
