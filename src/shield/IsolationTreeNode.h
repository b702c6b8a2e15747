#pragma once

#include <cstddef>
#include <memory>

namespace quillvex {

/// A node of an isolation tree: a leaf when it has no children, else a split of feature
/// `feature` at `splitValue` (values below go left, all others right, NaN included).
struct IsolationTreeNode {
    std::size_t feature = 0;
    double splitValue = 0;
    /// Number of training vectors that reached this node.
    std::size_t size = 0;
    std::unique_ptr<IsolationTreeNode> left;
    std::unique_ptr<IsolationTreeNode> right;

    bool isLeaf() const { return !left; }
};

}  // namespace quillvex
